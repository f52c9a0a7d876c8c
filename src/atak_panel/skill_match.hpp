#pragma once
// Which skill sits in a slot: the slot image is compared with every known
// skill icon by five similarity measures (grey, equalised and contrast-limited
// correlation, squared difference, colour difference) and the best icon names
// the skill when its best measure reaches 0.72.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace atak_panel {

// Skill name -> icon (8-bit BGR, any size), in the order of the skill table;
// an entry with an empty image is skipped.
using SkillTemplates = std::vector<std::pair<std::string, cv::Mat>>;

inline constexpr double SKILL_MATCH_THRESHOLD = 0.72;  // inclusive
inline constexpr int SKILL_MATCH_MIN_SIDE = 10;        // px; smaller slots are not matched

// The five measures of one icon against one slot, their largest; the icon is
// scaled to the slot's size first. Both are 8-bit BGR.
double skill_score(const cv::Mat& slot_bgr, const cv::Mat& icon_bgr);

// _match_skill: the recognised skill, or none. Prints one "  [SCORE] " line per
// scored icon and then one "  [MATCH] " line, naming the slot by slot_label;
// prints nothing for an empty slot image, an empty map or a slot under 10 px.
std::optional<std::string> _match_skill(const cv::Mat& slot_img, const SkillTemplates& skill_templates,
                                        std::string_view slot_label = {});

}  // namespace atak_panel
