// Writes the text, evaluated only now, and a line feed to standard output.
#pragma once

#include <QString>
#include <functional>

void QJLog(const std::function<QString()>& message);
