#include "atak_panel/bar_layout.hpp"

#include <algorithm>
#include <cmath>
#include <QRegularExpression>
#include <QStringList>

#include "atak_panel/detect_text.hpp"

namespace atak_panel {

const QString DETECT_FAIL_STYLE = QStringLiteral("color:#cc4444;font-size:9px;");
const QString DETECT_OK_STYLE = QStringLiteral("color:#44aa66;font-size:9px;font-weight:bold;");

namespace {

const QString BAR_NAME_LIST[] = {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3")};

QString bar_names(int n) {
    QStringList names;
    for (int i = 0; i < n && i < 3; ++i) names << BAR_NAME_LIST[i];
    return names.join(QStringLiteral(", "));
}

}  // namespace

HeaderBar header_bar_geometry(const HeaderHit& hit, double top, double padx, double iconw) {
    HeaderBar bar;
    bar.bh = static_cast<int>(hit.h / top);
    bar.slot_h = (bar.bh - hit.h) / (HEADER_BAR_SLOTS + 0.5);
    bar.ix = hit.x + static_cast<int>(hit.w * padx);
    bar.iw = static_cast<int>(hit.w * iconw);
    bar.slot_height = std::max(1, static_cast<int>(bar.slot_h) - 1);
    for (int s = 0; s < HEADER_BAR_SLOTS; ++s) {
        // Nearest, halves to even (the default rounding mode).
        const int sy = hit.y + hit.h + static_cast<int>(std::nearbyint(s * bar.slot_h));
        bar.slot_rects[s] = cv::Rect(bar.ix, sy + 1, bar.iw, bar.slot_height);
    }
    return bar;
}

std::string header_bar_line(std::string_view bar_name, const HeaderHit& hit, const HeaderBar& bar) {
    return "[HEADER] " + std::string(bar_name) + " bx=" + std::to_string(hit.x) + " by=" + std::to_string(hit.y) +
           " bw=" + std::to_string(hit.w) + " bh=" + std::to_string(bar.bh) + " top_off=" + std::to_string(hit.h) +
           " slot_h=" + fixed_text(bar.slot_h, 1) + " ix=" + std::to_string(bar.ix) + " iw=" + std::to_string(bar.iw);
}

std::string header_kept_line(const std::vector<HeaderHit>& kept) {
    std::string xs;
    for (const HeaderHit& h : kept) xs += (xs.empty() ? "" : ", ") + std::to_string(h.x);
    return "[HEADER] NMS sonrasi: " + std::to_string(kept.size()) + " bar | xs=[" + xs + "]";
}

QString header_label(int bars, std::size_t kept, int leftmost_x) {
    const QString sep = (kept > 1 && leftmost_x != 0) ? QStringLiteral(" | ") : QString();
    return QStringLiteral("✓ ") + QString::number(bars) + QStringLiteral(" bar: ") + bar_names(bars) + sep +
           QStringLiteral(" [Skilleri Isaretleyip Kalibre Edin.]");
}

std::vector<BarHit> select_bars(std::vector<BarHit> found) {
    std::stable_sort(found.begin(), found.end(), [](const BarHit& a, const BarHit& b) { return a.x < b.x; });
    std::erase_if(found, [](const BarHit& b) { return b.x < 0; });
    if (found.size() > 1) {
        const auto last = found.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(found.size(), 4));
        return std::vector<BarHit>(found.begin() + 1, last);
    }
    return found;
}

QString bar_label(int bars) {
    return QStringLiteral("✓ ") + QString::number(bars) + QStringLiteral(" bar: ") + bar_names(bars) +
           QStringLiteral(" [Kullanılacak Skilleri İşaretleyip Kalibre Edin.]");
}

QString scanning_label(const QString& mode) {
    return QStringLiteral("Taranıyor (") + mode.toUpper() + QStringLiteral(")...");
}

int bar_count_of_label(const QString& text) {
    if (!text.startsWith(QStringLiteral("✓"))) return 0;
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return words.size() > 1 ? words[1].toInt() : 0;
}

}  // namespace atak_panel
