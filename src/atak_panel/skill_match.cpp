#include "atak_panel/skill_match.hpp"

#include <algorithm>
#include <array>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "atak_panel/detect_text.hpp"
#include "engine/matcher/matcher.hpp"
#include "logging/log.hpp"

namespace atak_panel {
namespace {

constexpr double CLAHE_CLIP = 2.0;
const cv::Size CLAHE_TILES(8, 8);
constexpr double COLOUR_WEIGHT = 1.2;

// One image in the four forms the measures compare.
struct Forms {
    cv::Mat grey, hsv, equalised, clahe;
};

Forms forms_of(const cv::Mat& bgr, cv::CLAHE& clahe) {
    Forms f;
    cv::cvtColor(bgr, f.grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(bgr, f.hsv, cv::COLOR_BGR2HSV);
    cv::equalizeHist(f.grey, f.equalised);
    clahe.apply(f.grey, f.clahe);
    return f;
}

// The slot's forms as haystacks: made once per call, shared by every icon.
struct PreparedSlot {
    Forms forms;
    engine::Haystack grey, equalised, clahe;
    explicit PreparedSlot(Forms f)
        : forms(std::move(f)), grey(forms.grey), equalised(forms.equalised), clahe(forms.clahe) {}
};

double score_against(const PreparedSlot& slot, const cv::Mat& icon_bgr, cv::CLAHE& clahe) {
    cv::Mat resized;
    cv::resize(icon_bgr, resized, slot.forms.grey.size(), 0, 0, cv::INTER_AREA);
    const Forms icon = forms_of(resized, clahe);

    // Same sizes: each match has one position, its score is the measure.
    using engine::MatchMethod;
    const double sqdiff = engine::best_match(slot.clahe, icon.clahe, MatchMethod::SqdiffNormed).score;
    cv::Mat diff;
    cv::absdiff(slot.forms.hsv, icon.hsv, diff);
    // The mean over all pixels and channels together: the exact integer sum
    // divided once.
    const cv::Scalar sums = cv::sum(diff);
    const double mean_diff = (sums[0] + sums[1] + sums[2]) / static_cast<double>(diff.total() * 3);
    const std::array<double, 5> scores{
        engine::best_match(slot.grey, icon.grey, MatchMethod::CcoeffNormed).score,
        engine::best_match(slot.equalised, icon.equalised, MatchMethod::CcoeffNormed).score,
        engine::best_match(slot.clahe, icon.clahe, MatchMethod::CcoeffNormed).score,
        1.0 - std::min(1.0, sqdiff),
        (1.0 - mean_diff / 255.0) * COLOUR_WEIGHT,
    };
    return *std::max_element(scores.begin(), scores.end());
}

cv::Ptr<cv::CLAHE> make_clahe() { return cv::createCLAHE(CLAHE_CLIP, CLAHE_TILES); }

}  // namespace

double skill_score(const cv::Mat& slot_bgr, const cv::Mat& icon_bgr) {
    const cv::Ptr<cv::CLAHE> clahe = make_clahe();
    const PreparedSlot slot(forms_of(slot_bgr, *clahe));
    return score_against(slot, icon_bgr, *clahe);
}

std::optional<std::string> _match_skill(const cv::Mat& slot_img, const SkillTemplates& skill_templates,
                                        std::string_view slot_label) {
    if (slot_img.empty() || skill_templates.empty()) return std::nullopt;
    if (slot_img.rows < SKILL_MATCH_MIN_SIDE || slot_img.cols < SKILL_MATCH_MIN_SIDE) return std::nullopt;

    const cv::Ptr<cv::CLAHE> clahe = make_clahe();
    const PreparedSlot slot(forms_of(slot_img, *clahe));

    const std::string* best_name = nullptr;
    double best_score = -1.0;
    for (const auto& [name, icon] : skill_templates) {
        if (icon.empty()) continue;
        const double final_score = score_against(slot, icon, *clahe);
        logging::log_line("  [SCORE] " + pad_right(slot_label, 12) + " " + pad_right(name, 20) +
                          "  score=" + fixed_text(final_score, 4));
        if (final_score > best_score) {
            best_name = &name;
            best_score = final_score;
        }
    }
    if (best_name && best_score >= SKILL_MATCH_THRESHOLD) {
        logging::log_line("  [MATCH] ✓ " + std::string(slot_label) + " → " + *best_name + " (" +
                          fixed_text(best_score, 4) + ")");
        return *best_name;
    }
    logging::log_line("  [MATCH] ✗ " + std::string(slot_label) + " → en iyi: " +
                      (best_name ? *best_name : std::string("None")) + " (" + fixed_text(best_score, 4) + ")");
    return std::nullopt;
}

}  // namespace atak_panel
