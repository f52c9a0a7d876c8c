// Measures how the windows' own texts fit in one choice of stand-in faces for
// "Segoe UI" and "Consolas": builds every window with the substitution
// given on the command line and prints one line:
//   <sans> | <mono> | clipped <n> | overflow <px> | fill <text px / room px>
// scripts/measure-fonts.sh runs it once per candidate (a process each, since
// Qt keeps the faces it has resolved) and the best line is committed as
// overlays::FACE_SUBSTITUTES: no clipped text first, then the least overflow,
// then the fill closest to 1 (the face nearest to the one the windows were
// laid out for).
#include <cstdio>
#include <string>

#include <QApplication>

#include "overlays/fonts.hpp"
#include "support/clipped_text.hpp"
#include "support/every_window.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SANS-FACE MONO-FACE\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const std::string sans = argv[1], mono = argv[2];
    const overlays::FaceSubstitute table[] = {{"Segoe UI", sans}, {"Consolas", mono}};
    if (overlays::substitute_missing_faces(std::begin(table), std::end(table)) != 2) {
        std::fprintf(stderr, "font_fit: %s or %s is not installed (or a Windows face is)\n", sans.c_str(),
                     mono.c_str());
        return 1;
    }
    int clipped = 0;
    long long overflow = 0;
    testsupport::TextFill fill;
    {
        testsupport::EveryWindow every;
        for (const auto& [name, window] : every.show_all()) {
            for (const auto& c : testsupport::clipped_texts(window)) {
                ++clipped;
                overflow += c.text_width - c.room;
            }
            const auto f = testsupport::text_fill(window);
            fill.text_width += f.text_width;
            fill.room += f.room;
            fill.texts += f.texts;
        }
    }
    const double ratio = fill.room > 0 ? double(fill.text_width) / double(fill.room) : 0.0;
    // QString::number: QApplication has set the C library's locale from the environment.
    const std::string ratio_text = QString::number(ratio, 'f', 6).toStdString();
    std::printf("%s | %s | clipped %d | overflow %lld | fill %s over %d texts\n", sans.c_str(), mono.c_str(), clipped,
                overflow, ratio_text.c_str(), fill.texts);
    return 0;
}
