#pragma once
// Finds the texts a window cuts off: every visible label, button, check box
// and combo box whose text, drawn in the widget's own font, is wider than the
// room the widget gives it.

#include <string>
#include <vector>

class QWidget;

namespace testsupport {

struct ClippedText {
    std::string widget;  // class, object name and text
    int text_width = 0;  // the text's advance in the widget's font
    int room = 0;        // the width the widget draws its text in
    std::string family;  // the face the font resolved to
};

// root itself and every visible child; root should be shown (polished).
std::vector<ClippedText> clipped_texts(QWidget* root);

// The sum of the text widths and of the rooms over every text checked,
// for comparing faces.
struct TextFill {
    long long text_width = 0;
    long long room = 0;
    int texts = 0;
};
TextFill text_fill(QWidget* root);

std::string describe(const std::vector<ClippedText>& clips);

}  // namespace testsupport
