// Draws the player's theme images (the control-bar icons, the pop-up arrow,
// the slider reset icon, the list checkmark, the error overlay's icon and
// close button, the flat combo box's arrows, the capture panel's buttons,
// the touch bar strip's images, the cast list's status pictures and the
// cast views' pictures) as PNGs at 1x and 2x into the folder given as argument.
// The drawings are ours; re-run after changing one and commit the output:
//   g++ -std=c++20 -fPIC scripts/draw-theme-images.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw
//   QT_QPA_PLATFORM=offscreen /tmp/draw JivPlayer/Resources/images
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&, const QColor&)>;
// Set by main before its first call of `save`, which reads it for each file it writes.
QString outDir;

void save(const QString& name, QSize size, const QColor& color, const Draw& draw) {
  for (int scale : {1, 2}) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so this fill is what makes the untouched parts of a
    // drawing transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    draw(p, color);
    // Ends the painting before the image is written; the painter's destructor would do so only
    // after the save below.
    p.end();
    // Qt looks for the @2x suffix beside the plain name when it needs a picture for a high-density
    // screen.
    image.save(QDir(outDir).filePath(scale == 1 ? name + ".png" : name + "@2x.png"));
  }
}

// The round cap matters beyond the line ends: it makes drawPoint leave a round dot as wide as the
// pen, which the question and exclamation marks below use for their dots.
QPen pen(const QColor& c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Icons of the control bar, drawn on a 32-point square.
void play(QPainter& p, const QColor& c) {
  QPainterPath path;
  path.moveTo(11, 8);
  path.lineTo(24, 16);
  path.lineTo(11, 24);
  path.closeSubpath();
  p.fillPath(path, c);
}
// Two bars 4 wide with a gap of 4, from x 10 to 22, so the pair is centred on 16.
void pauseBars(QPainter& p, const QColor& c) {
  p.fillRect(QRectF(10, 8, 4, 16), c);
  p.fillRect(QRectF(18, 8, 4, 16), c);
}
// The body shared by `volume` and `mute`. It ends at x = 15, which leaves the right half of the
// square to the waves of the one and the cross of the other.
void speaker(QPainter& p, const QColor& c) {
  QPainterPath path;
  path.moveTo(6, 13);
  path.lineTo(10, 13);
  path.lineTo(15, 8);
  path.lineTo(15, 24);
  path.lineTo(10, 19);
  path.lineTo(6, 19);
  path.closeSubpath();
  p.fillPath(path, c);
}
void volume(QPainter& p, const QColor& c) {
  speaker(p, c);
  p.setPen(pen(c, 1.6));
  // QPainter takes angles in sixteenths of a degree, zero at three o'clock and positive
  // counter-clockwise, hence the * 16 here and in the other drawings. Starting at -60 and sweeping
  // 120 ends at +60, a wave that bulges to the right. The inner wave lies at about x 18 to 20 and
  // the outer one at 22.5 to 26, both clear of the speaker.
  p.drawArc(QRectF(12, 11, 8, 10), -60 * 16, 120 * 16);
  p.drawArc(QRectF(12, 7, 14, 18), -60 * 16, 120 * 16);
}
void mute(QPainter& p, const QColor& c) {
  speaker(p, c);
  p.setPen(pen(c, 1.6));
  p.drawLine(QPointF(19, 12), QPointF(26, 20));
  p.drawLine(QPointF(26, 12), QPointF(19, 20));
}
void openFile(QPainter& p, const QColor& c) {
  p.setPen(pen(c, 1.6));
  p.drawRoundedRect(QRectF(6, 9, 20, 15), 2, 2);
  p.drawLine(QPointF(6, 12), QPointF(14, 12));
  p.drawLine(QPointF(16, 14), QPointF(16, 22));
  p.drawLine(QPointF(12, 18), QPointF(20, 18));
}
void pin(QPainter& p, const QColor& c, bool solid) {
  p.setPen(pen(c, 1.6));
  QPainterPath head;
  head.addRoundedRect(QRectF(11, 6, 10, 11), 2, 2);
  // fillPath uses no pen, so the solid head covers just its 10 x 11 rectangle, while the outlined
  // one reaches 0.8, half the pen's width, further out on each side. The bar and the needle below
  // are the same for both.
  if (solid) p.fillPath(head, c);
  else p.drawPath(head);
  p.drawLine(QPointF(8, 17), QPointF(24, 17));
  p.drawLine(QPointF(16, 17), QPointF(16, 26));
}
// `kind` picks the mark inside the frame: 0 a rising diagonal, 1 a horizontal line, and any other
// value a vertical one. main passes 0, 1 and 2.
void windowSize(QPainter& p, const QColor& c, int kind) {
  p.setPen(pen(c, 1.6));
  p.drawRect(QRectF(7, 9, 18, 14));
  if (kind == 0) {
    p.drawLine(QPointF(11, 19), QPointF(21, 13));
  } else if (kind == 1) {
    p.drawLine(QPointF(10, 16), QPointF(22, 16));
  } else {
    p.drawLine(QPointF(16, 12), QPointF(16, 20));
  }
}
void enterMini(QPainter& p, const QColor& c) {
  p.setPen(pen(c, 1.6));
  p.drawRoundedRect(QRectF(6, 8, 20, 16), 2, 2);
  // The small filled window keeps 3 points from the frame's right and bottom edges: 26 - 23 and 24
  // - 21.
  p.fillRect(QRectF(15, 15, 8, 6), c);
}
void gear(QPainter& p, const QColor& c) {
  p.setPen(pen(c, 2.2));
  // Eight teeth, 45 degrees apart, each a stroke from radius 7 to radius 10 about (16, 16). For i
  // = 2 the angle is 90 degrees and the tooth runs from (16, 23) to (16, 26), downwards, since y
  // grows down. The ring drawn next has radius 6.5 and a pen of 1.8, so it reaches 7.4 and meets
  // the teeth without a gap.
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    p.drawLine(QPointF(16 + 7 * std::cos(a), 16 + 7 * std::sin(a)), QPointF(16 + 10 * std::cos(a), 16 + 10 * std::sin(a)));
  }
  p.setPen(pen(c, 1.8));
  p.drawEllipse(QPointF(16, 16), 6.5, 6.5);
  p.drawEllipse(QPointF(16, 16), 2.5, 2.5);
}
// Two triangles, each 8 wide: the first spans x 8 to 16 and the second 16 to 24, so the pair is
// centred on the square. Going backward turns each triangle round within its own span, with the
// tip at x instead of x + 8.
void skip(QPainter& p, const QColor& c, bool forward) {
  for (int i = 0; i < 2; ++i) {
    QPainterPath path;
    const double x = 8 + i * 8;
    if (forward) {
      path.moveTo(x, 10);
      path.lineTo(x + 8, 16);
      path.lineTo(x, 22);
    } else {
      path.moveTo(x + 8, 10);
      path.lineTo(x, 16);
      path.lineTo(x + 8, 22);
    }
    path.closeSubpath();
    p.fillPath(path, c);
  }
}
void cast(QPainter& p, const QColor& c) {
  p.setPen(pen(c, 1.6));
  p.drawRoundedRect(QRectF(6, 8, 20, 14), 2, 2);
  p.drawLine(QPointF(12, 25), QPointF(20, 25));
}

// `name` becomes part of the file names, and main compares it with "dark" to choose the fills that
// are neither of these two colours.
struct Theme {
  const char* name;
  QColor normal, hover;
};

// The cast views' pictures: the list's help and search buttons, the
// searching row's card, the solution rows' icons, the control panel's
// buttons, card and tips, the enhanced-cast panel's marks and the toast.
void drawCastViews() {
  // The cast views have colours of their own: `hover` is a blue here, where the Theme of main has
  // a white or a dark grey, and `card` fills the searching row.
  struct CastTheme {
    const char* name;
    QColor normal, hover, card;
  };
  const CastTheme themes[] = {{"light", QColor(85, 85, 85), QColor(80, 165, 255), QColor(232, 240, 250)},
                              {"dark", QColor(202, 202, 202), QColor(40, 145, 255), QColor(206, 216, 230)}};
  const auto help = [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.4));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // A negative sweep runs clockwise: from 160 degrees by 250 to -90, the lowest point of the
    // circle. That is (8, 9), just where the stem below begins, so the hook and the stem of the
    // question mark join.
    p.drawArc(QRectF(5.5, 4, 5, 5), 160 * 16, -250 * 16);
    p.drawLine(QPointF(8, 9), QPointF(8, 10));
    p.drawPoint(QPointF(8, 12.3));
  };
  const auto search = [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.5));
    // The arc covers 290 degrees from 60 to 350 and leaves 70 open at the upper right. The
    // triangle below lies there, at the arc's start, as the head of a circling arrow.
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 290 * 16);
    QPainterPath head;
    head.moveTo(13.5, 1.5);
    head.lineTo(13.8, 6.2);
    head.lineTo(9.4, 4.8);
    head.closeSubpath();
    p.fillPath(head, c);
  };
  // Drawn for a 24-point square and multiplied by `s`, pen width included, so one drawing serves
  // other sizes as well. The extra parameter means it does not fit Draw by itself; each use wraps
  // it in a lambda that fixes the factor.
  const auto tv = [](QPainter& p, const QColor& c, qreal s) {
    p.setPen(pen(c, 1.5 * s));
    p.drawRoundedRect(QRectF(3 * s, 5 * s, 18 * s, 12 * s), 2 * s, 2 * s);
    p.drawLine(QPointF(9 * s, 20 * s), QPointF(15 * s, 20 * s));
  };
  const auto wifi = [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.6));
    // Both arcs have their centre at (12, 15), with radii 10 and 6, and cover the quarter from 45
    // to 135 degrees, which is straight up.
    p.drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
    p.drawArc(QRectF(6, 9, 12, 12), 45 * 16, 90 * 16);
    // With the pen still on, the dot would grow by 0.8 on each side.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(10.5, 15.5, 3, 3));
  };
  for (const CastTheme& t : themes) {
    const QString theme = QString::fromLatin1(t.name);
    save(QStringLiteral("cast_icon_cast_help_%1").arg(theme), QSize(16, 16), t.normal, help);
    save(QStringLiteral("cast_icon_cast_help_%1_hover").arg(theme), QSize(16, 16), t.hover, help);
    save(QStringLiteral("cast_searchBtn_%1").arg(theme), QSize(16, 16), t.normal, search);
    save(QStringLiteral("cast_searchBtn_%1_hover").arg(theme), QSize(16, 16), t.hover, search);
    // The searching row's card: a pale panel with a beacon on its left.
    save(QStringLiteral("cast_link_statu_background_%1").arg(theme), QSize(228, 64), t.card,
         [hover = t.hover](QPainter& p, const QColor& c) {
           p.setPen(Qt::NoPen);
           p.setBrush(c);
           p.drawRoundedRect(QRectF(0, 0, 228, 64), 4, 4);
           p.setBrush(Qt::NoBrush);
           // Three arcs about the beacon's dot at (22, 32), open to the right from -50 to 50
           // degrees, that fade as they grow: radius 6 at half strength, 12 at 0.35 and 18 at 0.2.
           // A fourth would have radius 24 and an opacity of 0.05, hardly to be seen.
           for (int i = 0; i < 3; ++i) {
             QColor ring = hover;
             ring.setAlphaF(0.5 - 0.15 * i);
             p.setPen(pen(ring, 1.4));
             const qreal r = 6 + 6 * i;
             p.drawArc(QRectF(22 - r, 32 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
           }
           p.setPen(Qt::NoPen);
           p.setBrush(hover);
           p.drawEllipse(QRectF(19, 29, 6, 6));
         });
    save(QStringLiteral("cast_solution_tv_%1").arg(theme), QSize(24, 24), t.normal,
         [tv](QPainter& p, const QColor& c) { tv(p, c, 1); });
    save(QStringLiteral("cast_solution_wifi_%1").arg(theme), QSize(24, 24), t.normal, wifi);
    save(QStringLiteral("cast_trengthen_using_%1").arg(theme), QSize(16, 16), t.hover, [](QPainter& p, const QColor& c) {
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
      p.setPen(pen(Qt::white, 1.6));
      p.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.7), QPointF(11.5, 5.5)}));
    });
    // The tips card of the enhanced-cast panel (its light picture for the
    // dark theme and the other way round) and its install button.
    const bool dark = theme == QLatin1String("dark");
    // Both fills are see-through, so the panel behind shows: white at 60 of 255 for the dark
    // theme, a dark grey at 40 of 255 for the light one.
    save(QStringLiteral("CastTrengthenTipsCell_BG_%1").arg(theme), QSize(228, 100),
         dark ? QColor(255, 255, 255, 60) : QColor(40, 40, 40, 40), [](QPainter& p, const QColor& c) {
           p.setPen(Qt::NoPen);
           p.setBrush(c);
           p.drawRoundedRect(QRectF(0, 0, 228, 100), 6, 6);
         });
    // The corner radius is half the height, 12 of 24, so both ends are half circles.
    save(QStringLiteral("CastTrengthenTipsCell_install_%1").arg(theme), QSize(80, 24), t.hover,
         [](QPainter& p, const QColor& c) {
           p.setPen(Qt::NoPen);
           p.setBrush(c);
           p.drawRoundedRect(QRectF(0, 0, 80, 24), 12, 12);
         });
  }
  // The same values as main's own `brand`; a change of the blue has to be made in both places.
  const QColor brand(40, 145, 255);
  // The control panel's end-cast and change-device buttons (and the
  // enhanced-cast button): a dark pill, brand-coloured under the pointer.
  const auto pill = [](QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 0, 96, 32), 16, 16);
  };
  save(QStringLiteral("cast_panelview_endcastbtn_bg_dark"), QSize(96, 32), QColor(255, 255, 255, 38), pill);
  save(QStringLiteral("cast_panelview_endcastbtn_bg_hover"), QSize(96, 32), brand, pill);
  const auto cross = [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.4));
    p.drawLine(QPointF(3, 3), QPointF(9, 9));
    p.drawLine(QPointF(9, 3), QPointF(3, 9));
  };
  save(QStringLiteral("trengthen_cast_close_normal"), QSize(12, 12), QColor(255, 255, 255, 150), cross);
  save(QStringLiteral("trengthen_cast_close_hover"), QSize(12, 12), Qt::white, cross);
  // The enhanced-cast tip: a bubble whose pointer looks up at the button.
  const auto bubbleUp = [](QPainter& p, const QColor& c) {
    // The top 6 points belong to the pointer: the bubble begins at y = 6, and the tip touches y =
    // 0 at x = 110, the middle of the 220-point picture. `united` makes one outline of the two, so
    // a single fill covers them. Someone who changes the width must move the pointer as well.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 6, 220, 42), 6, 6);
    QPainterPath pointer;
    pointer.moveTo(104, 6);
    pointer.lineTo(110, 0);
    pointer.lineTo(116, 6);
    pointer.closeSubpath();
    p.fillPath(path.united(pointer), c);
  };
  save(QStringLiteral("trengthen_cast_tips_open"), QSize(220, 48), brand, bubbleUp);
  save(QStringLiteral("trengthen_cast_tips_normal"), QSize(220, 48), QColor(80, 80, 80), bubbleUp);
  save(QStringLiteral("cast_trengthen_unsupported"), QSize(14, 14), QColor(245, 166, 35), [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.3));
    p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    p.drawLine(QPointF(7, 4.2), QPointF(7, 8));
    p.drawPoint(QPointF(7, 10.2));
  });
  // The TV-application card of the control panel.
  save(QStringLiteral("cast_qjtv_card_background"), QSize(228, 72), QColor(255, 255, 255, 26),
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         p.drawRoundedRect(QRectF(0, 0, 228, 72), 6, 6);
       });
  save(QStringLiteral("cast_qjtv_card_icon"), QSize(32, 32), brand, [tv](QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 0, 32, 32), 7, 7);
    // Centres the 24-point television on the 32-point tile: (32 - 24) / 2 = 4. The shift need not
    // be undone, since `save` makes a new painter for each image.
    p.translate(4, 4);
    tv(p, Qt::white, 1);
  });
  // The toast: a dark bubble with its pointer, the light (brand) one, and
  // the TV icon at its left.
  const auto bubble = [](QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 0, 200, 36), 6, 6);
  };
  // Fills its whole 12 x 6 picture, tip down. The toast's pointer is a file of its own, while
  // bubbleUp draws bubble and pointer in one.
  const auto arrow = [](QPainter& p, const QColor& c) {
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(12, 0);
    path.lineTo(6, 6);
    path.closeSubpath();
    p.fillPath(path, c);
  };
  // At alpha 220 the colour is slightly see-through, so where the bubble and pointer pictures are
  // laid over each other the overlap shows darker than the rest.
  const QColor toast(20, 20, 20, 220);
  save(QStringLiteral("cast_toast_background"), QSize(200, 36), toast, bubble);
  save(QStringLiteral("cast_toast_background_index"), QSize(12, 6), toast, arrow);
  save(QStringLiteral("cast_toast_background_light"), QSize(200, 36), brand, bubble);
  save(QStringLiteral("cast_toast_background_light_index"), QSize(12, 6), brand, arrow);
  // The factor 16.0 / 24 shrinks the 18 x 12 screen to 12 x 8 and the pen from 1.5 to 1. It needs
  // the floating-point literal: 16 / 24 in integers is 0, which would shrink the drawing to
  // nothing.
  save(QStringLiteral("cast_toast_background_tv"), QSize(16, 16), Qt::white,
       [tv](QPainter& p, const QColor& c) { tv(p, c, 16.0 / 24); });
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before anything is drawn, because painting text, as `skipBy` does, needs a
  // QGuiApplication. It also takes the options meant for Qt, such as -platform, out of argc and
  // argv, so the count is checked only afterwards and argv[1] is the program's own argument.
  QGuiApplication app(argc, argv);
  if (argc < 2) return 2;
  outDir = QString::fromLocal8Bit(argv[1]);
  // `save` does not create the folder. On an existing one this changes nothing, and a second run
  // writes over the pictures of the first.
  QDir().mkpath(outDir);
  const Theme themes[] = {{"dark", QColor(0xC6, 0xC6, 0xC6), QColor(0xFF, 0xFF, 0xFF)},
                          {"light", QColor(0x55, 0x55, 0x55), QColor(0x22, 0x22, 0x22)}};
  const QSize icon(32, 32);
  struct ControlIcon {
    const char* base;  // "<base>_<state>_<theme>"
    Draw draw;
  };
  // Drawings that need a choice, such as `pin`, `windowSize` and `skip`, are wrapped in lambdas
  // that fix it, as Draw takes only a painter and a colour. The loop below writes each entry in
  // two states for two themes at two scales: icon_play gives icon_play_normal_dark.png,
  // icon_play_hover_dark.png, their @2x pictures and the same for light, eight files in all.
  const ControlIcon icons[] = {
      {"icon_play", play},
      {"icon_pause", pauseBars},
      {"icon_volume", volume},
      {"icon_volume_mute", mute},
      {"button_openfile", openFile},
      {"icon_front", [](QPainter& p, const QColor& c) { pin(p, c, false); }},
      {"icon_front_always", [](QPainter& p, const QColor& c) { pin(p, c, true); }},
      {"icon_window_size", [](QPainter& p, const QColor& c) { windowSize(p, c, 0); }},
      {"icon_window_size_long", [](QPainter& p, const QColor& c) { windowSize(p, c, 1); }},
      {"icon_window_size_width", [](QPainter& p, const QColor& c) { windowSize(p, c, 2); }},
      {"icon_entermini", enterMini},
      {"icon_set", gear},
      {"icon_forward", [](QPainter& p, const QColor& c) { skip(p, c, true); }},
      {"icon_backward", [](QPainter& p, const QColor& c) { skip(p, c, false); }},
  };
  for (const Theme& t : themes) {
    const QString theme = QString::fromLatin1(t.name);
    for (const ControlIcon& i : icons) {
      save(QStringLiteral("%1_normal_%2").arg(i.base, theme), icon, t.normal, i.draw);
      save(QStringLiteral("%1_hover_%2").arg(i.base, theme), icon, t.hover, i.draw);
    }
    // The cast list's normal image keeps its historical spelling.
    save(QStringLiteral("icon_castlist_noraml_%1").arg(theme), icon, t.normal, cast);
    save(QStringLiteral("icon_castlist_hover_%1").arg(theme), icon, t.hover, cast);
    // The mark has no hover picture. It takes the hover colour all the same, which contrasts more
    // with its theme: white rather than 0xC6 on dark, 0x22 rather than 0x55 on light.
    save(QStringLiteral("setting_checkmark_%1").arg(theme), QSize(16, 16), t.hover, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.8));
      p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
    });
    // Only the screen and its foot follow the theme; the second pen gives the exclamation mark the
    // same red in both.
    save(QStringLiteral("player_error_icon_%1").arg(theme), QSize(96, 96), t.normal, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 4));
      p.drawRoundedRect(QRectF(12, 20, 72, 52), 6, 6);
      p.drawLine(QPointF(36, 80), QPointF(60, 80));
      p.setPen(pen(QColor(0xF2, 0x5C, 0x54), 5));
      p.drawLine(QPointF(48, 32), QPointF(48, 50));
      p.drawPoint(QPointF(48, 60));
    });
    // A 12-point cross in the middle of a 48-point picture: it runs from 18 to 30 about the centre
    // 24, which leaves 18 points clear on each side.
    const auto close = [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 2));
      p.drawLine(QPointF(18, 18), QPointF(30, 30));
      p.drawLine(QPointF(30, 18), QPointF(18, 30));
    };
    // The playlist strip's top bar: a tab standing on the strip, and its
    // arrow (pointing up: the strip expands; the bar turns it when open).
    const bool dark = theme == QLatin1String("dark");
    // The fill depends on the theme and on `hover`, so the colour that `save` hands over goes
    // unused. Hovering only makes the tab more opaque: alpha 208 becomes 240 on dark, and 230
    // becomes 255 on light.
    const auto tab = [dark](QPainter& p, const QColor&, bool hover) {
      QPainterPath path;
      path.moveTo(0, 28);
      path.lineTo(10, 4);
      // The control point (12, 0) rounds the corner between the slope and the top edge. The right
      // side mirrors the left as 194 - x: 16, 12 and 10 become 178, 182 and 184. A new width has
      // to change those three and the last corner together.
      path.quadTo(12, 0, 16, 0);
      path.lineTo(178, 0);
      path.quadTo(182, 0, 184, 4);
      path.lineTo(194, 28);
      path.closeSubpath();
      const QColor fill = dark ? QColor(0x1E, 0x1E, 0x1E, hover ? 0xF0 : 0xD0) : QColor(0xF4, 0xF4, 0xF4, hover ? 0xFF : 0xE6);
      p.fillPath(path, fill);
    };
    save(QStringLiteral("playlist_top_bar_bg_default_%1").arg(theme), QSize(194, 28), t.normal,
         [tab](QPainter& p, const QColor& c) { tab(p, c, false); });
    save(QStringLiteral("playlist_top_bar_bg_hover_%1").arg(theme), QSize(194, 28), t.normal,
         [tab](QPainter& p, const QColor& c) { tab(p, c, true); });
    save(QStringLiteral("playlist_top_bar_arrow_%1").arg(theme), QSize(24, 24), t.hover, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 2));
      p.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
    });
    // The playlist strip's page arrows (35 x 84), its tiles' selection frame
    // and placeholders (84 x 84).
    const auto pageArrow = [](bool left) {
      // `left` is captured by value because the returned drawing outlives this call; a reference
      // would dangle. The right arrow mirrors the left one as 35 - x: the tip at 13 becomes 22 and
      // the ends at 21 become 14.
      return [left](QPainter& p, const QColor& c) {
        p.setPen(pen(c, 2.5));
        p.drawPolyline(left ? QPolygonF({QPointF(21, 32), QPointF(13, 42), QPointF(21, 52)})
                            : QPolygonF({QPointF(14, 32), QPointF(22, 42), QPointF(14, 52)}));
      };
    };
    for (const bool left : {true, false}) {
      const QString base = (left ? QStringLiteral("playlist_left_arrow_%1") : QStringLiteral("playlist_right_arrow_%1")).arg(theme);
      save(base, QSize(35, 84), t.normal, pageArrow(left));
      // The disabled colour is one see-through grey, so the dark and the light file show the same
      // picture.
      save(base + "_disable", QSize(35, 84), QColor(0x80, 0x80, 0x80, 0x70), pageArrow(left));
      save(base + "_hover", QSize(35, 84), t.hover, pageArrow(left));
    }
    // The frame is inset by half its pen, so the 3-point stroke covers 0 to 3 and is not cut off
    // at the edge: 1.5 + 81 + 1.5 = 84. Its blue is fixed, and the colour passed in is ignored.
    save(QStringLiteral("playlist_item_selected_%1").arg(theme), QSize(84, 84), t.normal, [](QPainter& p, const QColor&) {
      p.setPen(QPen(QColor(0x3F, 0x85, 0xFF), 3));
      p.drawRoundedRect(QRectF(1.5, 1.5, 81, 81), 4, 4);
    });
    const QColor tile = dark ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xE8, 0xE8, 0xE8);
    // Returns a drawing on an opaque tile that fills the whole picture, so unlike most icons here
    // it has no transparent ground. Any `kind` but 0 and 1 gives the broken frame; the failed
    // picture passes 2. Both values are captured by copy, since the drawing outlives the call.
    const auto placeholder = [tile](int kind) {
      return [tile, kind](QPainter& p, const QColor& c) {
        p.fillRect(QRectF(0, 0, 84, 84), tile);
        p.setPen(pen(c, 2));
        if (kind == 0) {  // a film frame with a play mark
          p.drawRoundedRect(QRectF(22, 28, 40, 28), 3, 3);
          QPainterPath mark;
          mark.moveTo(38, 35);
          mark.lineTo(48, 42);
          mark.lineTo(38, 49);
          mark.closeSubpath();
          p.fillPath(mark, c);
        } else if (kind == 1) {  // a note
          p.drawLine(QPointF(46, 26), QPointF(46, 52));
          p.drawLine(QPointF(46, 26), QPointF(56, 30));
          // The brush fills the note's head, which would otherwise be an outline. Its right edge,
          // 40 + 6 = 46, touches the stem.
          p.setBrush(c);
          p.drawEllipse(QPointF(40, 53), 6, 5);
        } else {  // a broken frame
          p.drawRoundedRect(QRectF(22, 28, 40, 28), 3, 3);
          p.drawLine(QPointF(30, 36), QPointF(54, 48));
        }
      };
    };
    save(QStringLiteral("playlist_video_placeholder_%1").arg(theme), QSize(84, 84), t.normal, placeholder(0));
    save(QStringLiteral("playlist_audio_placeholder_%1").arg(theme), QSize(84, 84), t.normal, placeholder(1));
    save(QStringLiteral("playlist_video_failed_%1").arg(theme), QSize(84, 84), t.normal, placeholder(2));
    // The media-information rows' icons and check (16 x 16).
    save(QStringLiteral("mediainfo_file_%1").arg(theme), QSize(16, 16), t.normal, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.3));
      // drawPolyline does not close its shape, so the first point is given again at the end. The
      // step from (10, 2) to (13, 5) is the page's cut corner.
      p.drawPolyline(QPolygonF({QPointF(4, 2), QPointF(10, 2), QPointF(13, 5), QPointF(13, 14), QPointF(4, 14),
                                QPointF(4, 2)}));
    });
    save(QStringLiteral("mediainfo_select_%1").arg(theme), QSize(16, 16), t.hover, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.8));
      p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
    });
    save(QStringLiteral("mediainfo_subtitle_%1").arg(theme), QSize(16, 16), t.normal, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.3));
      p.drawRoundedRect(QRectF(2, 3, 12, 10), 2, 2);
      p.drawLine(QPointF(5, 10), QPointF(11, 10));
    });
    save(QStringLiteral("mediainfo_track_%1").arg(theme), QSize(16, 16), t.normal, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.3));
      // Four level bars on the line y = 12, at x 3, 6.3, 9.6 and 12.9. Even ones are 4 high and
      // odd ones 8, so they alternate.
      for (int i = 0; i < 4; ++i) p.drawLine(QPointF(3 + i * 3.3, 12), QPointF(3 + i * 3.3, 12 - (i % 2 ? 8 : 4)));
    });
    // The start page's recent-file row icons (24 x 26) and the
    // play-while-downloading button (16 x 16).
    save(QStringLiteral("icon_lastpaly_%1").arg(theme), QSize(24, 26), t.normal, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.5));
      p.drawEllipse(QPointF(12, 13), 7, 7);
      p.drawPolyline(QPolygonF({QPointF(12, 9), QPointF(12, 13), QPointF(15, 15)}));
    });
    save(QStringLiteral("player_open_local_%1").arg(theme), QSize(24, 26), t.normal, [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.5));
      p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(10, 8), QPointF(12, 10), QPointF(20, 10), QPointF(20, 19),
                                QPointF(4, 19), QPointF(4, 8)}));
    });
    // One triangle for all states of the button; only the colour passed to `save` differs.
    const auto vorl = [](QPainter& p, const QColor& c) {
      QPainterPath mark;
      mark.moveTo(5, 3);
      mark.lineTo(13, 8);
      mark.lineTo(5, 13);
      mark.closeSubpath();
      p.fillPath(mark, c);
    };
    save(QStringLiteral("vorlicon_enable_%1").arg(theme), QSize(16, 16), t.normal, vorl);
    save(QStringLiteral("vorlicon_disble_%1").arg(theme), QSize(16, 16), QColor(0x80, 0x80, 0x80, 0x70), vorl);
    // The hover picture has no theme in its name and a fixed blue, so one pass of the loop is
    // enough to write it; the light pass would only write the same file again.
    if (dark) save(QStringLiteral("vorlicon_hover"), QSize(16, 16), QColor(0x3F, 0x85, 0xFF), vorl);
    save(QStringLiteral("player_error_close_%1").arg(theme), QSize(48, 48), t.normal, close);
    save(QStringLiteral("player_error_close_%1_hover").arg(theme), QSize(48, 48), t.hover, close);
    // The capture panel's share and close buttons and its size arrow.
    const auto share = [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.8));
      // The tray stays open at the top between x 11 and 21, and the arrow below rises through that
      // gap.
      p.drawPolyline(QPolygonF({QPointF(11, 14), QPointF(8, 14), QPointF(8, 26), QPointF(24, 26), QPointF(24, 14),
                                QPointF(21, 14)}));
      p.drawLine(QPointF(16, 6), QPointF(16, 19));
      p.drawPolyline(QPolygonF({QPointF(12, 10), QPointF(16, 6), QPointF(20, 10)}));
    };
    const auto cross = [](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.8));
      p.drawLine(QPointF(10, 10), QPointF(22, 22));
      p.drawLine(QPointF(22, 10), QPointF(10, 22));
    };
    const auto chevron = [](bool up) {
      // Both directions use the same x positions, and the down arrow mirrors the up one as 12 - y:
      // 8, 4, 8 becomes 4, 8, 4.
      return [up](QPainter& p, const QColor& c) {
        p.setPen(pen(c, 1.5));
        p.drawPolyline(up ? QPolygonF({QPointF(2, 8), QPointF(6, 4), QPointF(10, 8)})
                          : QPolygonF({QPointF(2, 4), QPointF(6, 8), QPointF(10, 4)}));
      };
    };
    save(QStringLiteral("gif_share_normal_%1").arg(theme), icon, t.normal, share);
    save(QStringLiteral("gif_share_hover_%1").arg(theme), icon, t.hover, share);
    save(QStringLiteral("gif_close_normal_%1").arg(theme), icon, t.normal, cross);
    save(QStringLiteral("gif_close_hover_%1").arg(theme), icon, t.hover, cross);
    save(QStringLiteral("gif_arrowup_nomal_%1").arg(theme), QSize(12, 12), t.normal, chevron(true));
    save(QStringLiteral("gif_arrowup_hover_%1").arg(theme), QSize(12, 12), t.hover, chevron(true));
    save(QStringLiteral("gif_arrowup_disable_%1").arg(theme), QSize(12, 12), QColor(0x66, 0x66, 0x66), chevron(true));
    save(QStringLiteral("gif_arrowdown_nomal_%1").arg(theme), QSize(12, 12), t.normal, chevron(false));
    save(QStringLiteral("gif_arrowdown_hover_%1").arg(theme), QSize(12, 12), t.hover, chevron(false));
  }
  // The capture button's three pictures (both themes): start (a record
  // dot), done (a stop square) and again (a turning arrow), on a ring.
  const QSize shutter(52, 52);
  const QColor red(0xF2, 0x4C, 0x4C);
  // The ground of the three capture pictures, drawn first so that their marks lie on it. With a
  // pen of 2.5 the ring reaches from 1.75 to 50.25 and stays inside the 52 points. It leaves its
  // pen set and the brush empty, so each picture sets what its own mark needs.
  const auto ring = [](QPainter& p) {
    p.setPen(pen(QColor(255, 255, 255, 220), 2.5));
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QRectF(3, 3, 46, 46));
    p.setBrush(Qt::NoBrush);
  };
  save(QStringLiteral("button_printscreen_start"), shutter, red, [ring](QPainter& p, const QColor& c) {
    ring(p);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(13, 13, 26, 26));
  });
  save(QStringLiteral("button_printscreen_done"), shutter, red, [ring](QPainter& p, const QColor& c) {
    ring(p);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(17, 17, 18, 18), 3, 3);
  });
  save(QStringLiteral("button_printscreen_again"), shutter, Qt::white, [ring](QPainter& p, const QColor& c) {
    ring(p);
    p.setPen(pen(c, 3));
    // Runs counter-clockwise from the top, (26, 15), for 280 degrees and leaves 80 open at the
    // upper right. The head sits on the start with its tip to the right, so the arrow reads as
    // turning clockwise.
    p.drawArc(QRectF(15, 15, 22, 22), 90 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(26, 9);
    head.lineTo(33, 15);
    head.lineTo(25, 19);
    head.closeSubpath();
    p.fillPath(head, c);
  });
  // Two chevrons that mirror each other in the 11-point height as 11 - y: 4 becomes 7 and 1.5
  // becomes 9.5.
  const auto arrow = [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.4));
    p.drawPolyline(QPolygonF({QPointF(1.5, 4), QPointF(4, 1.5), QPointF(6.5, 4)}));
    p.drawPolyline(QPolygonF({QPointF(1.5, 7), QPointF(4, 9.5), QPointF(6.5, 7)}));
  };
  save(QStringLiteral("popupArrowImage_normal"), QSize(8, 11), QColor(0xC1, 0xC1, 0xC1), arrow);
  save(QStringLiteral("popupArrowImage_hover"), QSize(8, 11), Qt::white, arrow);
  // The ring covers 300 degrees from 60 round to 360, which leaves the part between three and one
  // o'clock open. The filled head sits at the 60-degree end, at about (10.5, 3.7).
  const auto reset = [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.5));
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 300 * 16);
    QPainterPath head;
    head.moveTo(9, 1.5);
    head.lineTo(12.5, 3.8);
    head.lineTo(9, 6);
    head.closeSubpath();
    p.fillPath(head, c);
  };
  save(QStringLiteral("slider_reset_normal"), QSize(16, 16), QColor(0xA0, 0xA0, 0xA0), reset);
  save(QStringLiteral("slider_reset_press"), QSize(16, 16), QColor(0x7A, 0x7A, 0x7A), reset);
  save(QStringLiteral("slider_reset_disable"), QSize(16, 16), QColor(0x50, 0x50, 0x50), reset);
  save(QStringLiteral("slider_reset_hover"), QSize(16, 16), Qt::white, reset);
  // The flat combo box's arrow column: an up-chevron above a down-chevron,
  // white and see-through while its menu is closed, blue while it is open.
  const auto chevrons = [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.3));
    // The lower chevron mirrors this one as 12 - y: 4.5 becomes 7.5 and 2 becomes 10.
    p.drawPolyline(QPolygonF({QPointF(1.5, 4.5), QPointF(4, 2), QPointF(6.5, 4.5)}));
    p.drawPolyline(QPolygonF({QPointF(1.5, 7.5), QPointF(4, 10), QPointF(6.5, 7.5)}));
  };
  save(QStringLiteral("flatComboBoxArrow_closed"), QSize(8, 12), QColor(255, 255, 255, 200), chevrons);
  save(QStringLiteral("flatComboBoxArrow_open"), QSize(8, 12), QColor(80, 165, 255), chevrons);
  // The touch bar strip's images where the desktop's icon theme has none:
  // white on a 24-point square, like the system's template images.
  const QSize bar(24, 24);
  const QColor white(Qt::white);
  // Draws the upper left bracket and turns it into the other three corners. To enter, the bend is
  // at (4, 4) with its arms reaching to 9, so the brackets sit far out; to leave, `in` and `out`
  // change places and the bend moves to (9, 9), with the arms pointing outwards.
  const auto fullScreen = [](bool enter) {
    return [enter](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.8));
      const qreal in = enter ? 4 : 9, out = enter ? 9 : 4;
      for (int corner = 0; corner < 4; ++corner) {
        // The two shifts make the turn go about the centre (12, 12) instead of the origin: for
        // corner 1 the bend at (4, 4) lands on (20, 4). `save` and `restore` are the painter's own
        // here; they keep the turns from adding up and leave the 1x or 2x scale in place.
        p.save();
        p.translate(12, 12);
        p.rotate(90 * corner);
        p.translate(-12, -12);
        p.drawPolyline(QPolygonF({QPointF(in, out), QPointF(in, in), QPointF(out, in)}));
        p.restore();
      }
    };
  };
  save(QStringLiteral("touchbar_fullscreen_enter"), bar, white, fullScreen(true));
  save(QStringLiteral("touchbar_fullscreen_exit"), bar, white, fullScreen(false));
  // Skips by 5 and 15 seconds: a round arrow with the seconds inside.
  const auto skipBy = [](bool forward, int seconds) {
    return [forward, seconds](QPainter& p, const QColor& c) {
      p.setPen(pen(c, 1.6));
      // Both directions leave the 60 degrees at the top open, between 60 and 120. Forward sweeps
      // counter-clockwise and ends at 60, on the right; backward sweeps clockwise and ends at 120,
      // on the left. The head below goes on that end, mirrored as 24 - x: 15 becomes 9, and the
      // tip at 19 becomes 5.
      p.drawArc(QRectF(3, 3, 18, 18), forward ? 120 * 16 : 60 * 16, forward ? 300 * 16 : -300 * 16);
      QPainterPath head;
      const qreal x = forward ? 15 : 9;
      head.moveTo(x, 0.5);
      head.lineTo(forward ? x + 4 : x - 4, 3.5);
      head.lineTo(x, 6.5);
      head.closeSubpath();
      p.fillPath(head, c);
      QFont font;
      // Measured in the painter's units, the digits grow with its scale and are 16 pixels high in
      // the @2x file, where a point size would also depend on the image's resolution. No family is
      // named, so the digits come in the default font of the machine that runs the program.
      font.setPixelSize(8);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRectF(3, 4, 18, 17), Qt::AlignCenter, QString::number(seconds));
    };
  };
  save(QStringLiteral("touchbar_icon_forward5"), bar, white, skipBy(true, 5));
  save(QStringLiteral("touchbar_icon_forward15"), bar, white, skipBy(true, 15));
  save(QStringLiteral("touchbar_icon_backward5"), bar, white, skipBy(false, 5));
  save(QStringLiteral("touchbar_icon_backward15"), bar, white, skipBy(false, 15));

  // The audio-only background's artwork: a record sleeve with a note.
  for (const Theme& theme : themes) {
    const bool dark = QString::fromLatin1(theme.name) == QLatin1String("dark");
    save(QStringLiteral("audio_container_bg_%1").arg(theme.name), QSize(180, 180), theme.normal,
         [dark](QPainter& p, const QColor& c) {
           // Without a pen each shape is just its fill. They are painted back to front: the
           // sleeve, the record with radius 62, its label with radius 20, and the note. Only the
           // note has the theme's colour; the others are chosen by `dark`.
           p.setPen(Qt::NoPen);
           p.setBrush(dark ? QColor(0x2A, 0x2A, 0x2E) : QColor(0xE8, 0xE8, 0xEC));
           p.drawRoundedRect(QRectF(0, 0, 180, 180), 16, 16);
           p.setBrush(dark ? QColor(0x16, 0x16, 0x18) : QColor(0xC8, 0xC8, 0xCE));
           p.drawEllipse(QPointF(90, 90), 62, 62);
           p.setBrush(dark ? QColor(0x3A, 0x3A, 0x40) : QColor(0xF6, 0xF6, 0xF8));
           p.drawEllipse(QPointF(90, 90), 20, 20);
           QPainterPath note;
           note.addEllipse(QPointF(80, 106), 9, 7);
           // The stem ends at x = 86 + 3.5 = 89.5. The flag starts there at the stem's top, y =
           // 60, and comes back to it at y = 71, so a moved stem has to take the flag's points
           // along.
           note.addRect(QRectF(86, 60, 3.5, 47));
           note.moveTo(89.5, 60);
           note.cubicTo(100, 64, 108, 70, 104, 84);
           note.cubicTo(102, 74, 96, 72, 89.5, 71);
           note.closeSubpath();
           p.setBrush(c);
           p.drawPath(note);
         });
  }

  // The panorama picker's mode pictures: the flat frame, the sphere, and
  // the stereo layouts as two halves side by side or one over the other.
  for (const Theme& theme : themes) {
    const QSize pano(80, 60);
    const auto frame = [](QPainter& p, const QColor& c, const QRectF& r) {
      p.setPen(pen(c, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r, 3, 3);
    };
    const auto sphere = [](QPainter& p, const QColor& c, const QRectF& r) {
      p.setPen(pen(c, 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(r);
      // Equator and meridian are ellipses a third as high or as wide as the sphere, laid through
      // its centre. For the 36-point sphere at (22, 12) the equator is 36 x 12 from y = 24, and
      // the meridian 12 x 36 from x = 34.
      p.drawEllipse(QRectF(r.x(), r.center().y() - r.height() / 6, r.width(), r.height() / 3));
      p.drawEllipse(QRectF(r.center().x() - r.width() / 6, r.y(), r.width() / 3, r.height()));
    };
    const QString t = QString::fromLatin1(theme.name);
    save(QStringLiteral("panorama_normal_%1").arg(t), pano, theme.normal, [frame](QPainter& p, const QColor& c) {
      frame(p, c, QRectF(14, 12, 52, 36));
      QPainterPath play;
      play.moveTo(36, 23);
      play.lineTo(46, 30);
      play.lineTo(36, 37);
      play.closeSubpath();
      p.fillPath(play, c);
    });
    save(QStringLiteral("panorama_2D_%1").arg(t), pano, theme.normal,
         [sphere](QPainter& p, const QColor& c) { sphere(p, c, QRectF(22, 12, 36, 36)); });
    // The halves are 28 wide, at x 10 and 42, which leaves 4 between them and 10 on either side of
    // the 80 points. The full stereo picture below uses the same places.
    save(QStringLiteral("panorama_LRhalf3D_%1").arg(t), pano, theme.normal, [frame](QPainter& p, const QColor& c) {
      frame(p, c, QRectF(10, 16, 28, 28));
      frame(p, c, QRectF(42, 16, 28, 28));
      // No pen is set here: the two arcs are drawn with the one the last `frame` call left behind,
      // so they must come after it.
      p.drawArc(QRectF(14, 22, 20, 16), 0, 180 * 16);
      p.drawArc(QRectF(46, 22, 20, 16), 0, 180 * 16);
    });
    save(QStringLiteral("panorama_LRfull3D_%1").arg(t), pano, theme.normal, [sphere](QPainter& p, const QColor& c) {
      sphere(p, c, QRectF(10, 16, 28, 28));
      sphere(p, c, QRectF(42, 16, 28, 28));
    });
    // Spheres of 24 points at y 4 and 32 leave the same 4 above, between and below: 4 + 24 + 4 +
    // 24 + 4 = 60.
    save(QStringLiteral("panorama_UDfull3D_%1").arg(t), pano, theme.normal, [sphere](QPainter& p, const QColor& c) {
      sphere(p, c, QRectF(28, 4, 24, 24));
      sphere(p, c, QRectF(28, 32, 24, 24));
    });
  }
  // The cast list's status pictures (14 points, one look for both themes):
  // a ring with a gap that turns while connecting, a linked dot while
  // casting, a stop mark on failure; the TV row's install and unknown
  // buttons.
  const QColor brand(40, 145, 255);
  // The ring's centre is that of the picture, (7, 7), so it can be turned without wobbling. The
  // sweep of 270 degrees from the top leaves the upper right quarter open.
  save(QStringLiteral("cast_panel_statu_transitioning"), QSize(14, 14), brand, [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.6));
    p.drawArc(QRectF(2, 2, 10, 10), 90 * 16, 270 * 16);
  });
  save(QStringLiteral("cast_panel_statu_linkking"), QSize(14, 14), brand, [](QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(4, 4, 6, 6));
    p.setPen(pen(c, 1.2));
    // With the brush still set, the outer circle would be filled and swallow the dot.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
  });
  save(QStringLiteral("cast_panel_statu_stop"), QSize(14, 14), QColor(240, 80, 70), [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.4));
    p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
  });
  save(QStringLiteral("cast_instalTutoria_btn"), QSize(48, 24), brand, [](QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A radius of 10 on a height of 20 rounds the ends fully; 2 points stay free above and below.
    p.drawRoundedRect(QRectF(0, 2, 48, 20), 10, 10);
    p.setPen(pen(Qt::white, 1.6));
    p.drawLine(QPointF(24, 7), QPointF(24, 15));
    p.drawPolyline(QPolygonF({QPointF(20.5, 12), QPointF(24, 15.5), QPointF(27.5, 12)}));
  });
  save(QStringLiteral("cast_statu_unknow"), QSize(48, 24), brand, [](QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen, 0.7, so that the outline's outer edge matches the filled button
    // above: 0 to 48 across, 2 to 22 down, with a corner radius of 9.3 + 0.7 = 10.
    p.drawRoundedRect(QRectF(0.7, 2.7, 46.6, 18.6), 9.3, 9.3);
    // The hook of a question mark: clockwise from 150 degrees by 240 to -90, so it ends at (24,
    // 12.5), straight above the dot.
    p.drawArc(QRectF(21, 6.5, 6, 6), 150 * 16, -240 * 16);
    p.drawPoint(QPointF(24, 16.5));
  });
  // Uses `outDir` as well, so it has to follow the lines that set it and create the folder; its
  // place among the other pictures does not matter.
  drawCastViews();
  return 0;
}
