// The headers most files of the widget modules include, compiled once as
// the precompiled header those modules share.
#include "jv_pch/qt_core.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
