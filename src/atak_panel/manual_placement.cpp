#include "atak_panel/manual_placement.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "atak_panel/atak_panel.hpp"
#include "input/timing.hpp"
#include "logging/log.hpp"

namespace atak_panel {

namespace {

constexpr int MARGIN = 4;
// Allowances for the header and the button row in the window height; no
// widget gets them, the layout shares out what the cell rows leave.
constexpr int HDR_H = 28;
constexpr int BTN_H = 32;

constexpr int N_COLS = static_cast<int>(ManuelTemplateWindow::COLS.size());
constexpr int TOTAL_W = 2 * (MARGIN + ManuelTemplateWindow::BORDER_W) + N_COLS * ManuelTemplateWindow::SLOT_PX +
                        (N_COLS - 1) * ManuelTemplateWindow::COL_GAP;
constexpr int TOTAL_H = HDR_H + SLOTS_PER_BAR * ManuelTemplateWindow::SLOT_PX +
                        (SLOTS_PER_BAR - 1) * ManuelTemplateWindow::SLOT_GAP + BTN_H +
                        2 * (MARGIN + ManuelTemplateWindow::BORDER_W);

QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

ManuelTemplateWindow::ManuelTemplateWindow(AtakPanel* panel, QWidget* parent) : QWidget(parent), atak_panel(panel) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    _build_ui();
}

void ManuelTemplateWindow::_build_ui() {
    setFixedSize(TOTAL_W, TOTAL_H);
    // The previous content, with the labels and lines inside it (every label
    // is a QFrame too).
    for (QFrame* old : findChildren<QFrame*>()) {
        old->hide();
        old->deleteLater();
    }

    auto* frame = new QFrame(this);
    frame->setGeometry(0, 0, TOTAL_W, TOTAL_H);
    frame->setStyleSheet(
        QStringLiteral("QFrame { background: transparent; border: %1px solid rgba(200,160,60,0.70); }").arg(BORDER_W));
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    lay->setSpacing(0);

    auto* hdr = new QHBoxLayout;
    hdr->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("⠿  Manuel Konum — Skill Bar Üstüne Sürükle"));
    title->setStyleSheet(QStringLiteral("color:") + QLatin1String(GOLD) +
                         QStringLiteral("; font-family:'Segoe UI'; font-size:9px; font-weight:bold;"));
    auto* close = new QPushButton(QStringLiteral("✕"));
    close->setFixedSize(18, 18);
    close->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(180,50,50,0.6);color:#ffaaaa;border:none;border-radius:3px;font-size:9px;"
        "font-weight:bold;}QPushButton:hover{background:rgba(220,50,50,0.9);}"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    hdr->addWidget(title);
    hdr->addStretch();
    hdr->addWidget(close);
    lay->addLayout(hdr);

    lay->addWidget(overlays::styled_line("background:rgba(200,160,60,0.25); max-height:1px; border:none;"));

    auto* headings = new QHBoxLayout;
    headings->setSpacing(COL_GAP);
    for (const Column& col : COLS) {
        auto* heading = new QLabel(text_of(col.label));
        heading->setAlignment(Qt::AlignCenter);
        heading->setFixedWidth(SLOT_PX);
        heading->setStyleSheet(QStringLiteral("color:") + text_of(col.color) +
                               QStringLiteral("; font-family:'Segoe UI'; font-size:9px;font-weight:bold; "
                                              "border-bottom: 2px solid ") +
                               text_of(col.color) + QStringLiteral(";padding-bottom:1px; background:transparent;"));
        headings->addWidget(heading);
    }
    lay->addLayout(headings);

    cell_widgets.clear();
    for (int s = 0; s < SLOTS_PER_BAR; ++s) {
        auto* row = new QHBoxLayout;
        row->setSpacing(COL_GAP);
        for (int c = 0; c < N_COLS; ++c) {
            auto* cell = new QLabel(slot_digit(s));
            cell->setFixedSize(SLOT_PX, SLOT_PX);
            cell->setAlignment(Qt::AlignCenter);
            cell->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.30); font-family:'Segoe UI';font-size:8px; "
                                               "font-weight:bold;background:transparent; border:") +
                                QString::number(CELL_BORDER_W) + QStringLiteral("px solid ") +
                                text_of(COLS[static_cast<std::size_t>(c)].color) + QStringLiteral(";"));
            cell_widgets[{c, s}] = cell;
            row->addWidget(cell);
        }
        lay->addLayout(row);
        if (s < SLOTS_PER_BAR - 1) lay->addSpacing(SLOT_GAP);
    }

    lay->addWidget(overlays::styled_line("background:rgba(80,80,100,0.35); max-height:1px; border:none;"));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    btn_save = new QPushButton(QStringLiteral("📌  Konumu Kaydet"));
    btn_save->setFixedHeight(22);
    btn_save->setStyleSheet(QStringLiteral(
        "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #d4aa60,stop:1 #a07830);color:#1a1200;"
        "border-radius:4px;font-weight:bold;font-family:'Segoe UI';font-size:9px;padding:3px 10px;border:none;}"
        "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #e8c070,stop:1 #b08840);}"));
    connect(btn_save, &QPushButton::clicked, this, &ManuelTemplateWindow::_save_position);
    auto* cancel = new QPushButton(QStringLiteral("İptal"));
    cancel->setFixedHeight(22);
    cancel->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(80,40,40,0.6);color:#cc8888;border:1px solid #604040;border-radius:4px;"
        "font-family:'Segoe UI';font-size:9px;padding:3px 10px;}"
        "QPushButton:hover{background:rgba(100,50,50,0.8);}"));
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    buttons->addWidget(btn_save);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);

    frame->show();
}

void ManuelTemplateWindow::refresh_slots() {
    if (!atak_panel->slot_state.has_areas()) return;
    _build_ui();
}

void ManuelTemplateWindow::mousePressEvent(QMouseEvent* e) { _drag_pos.press(*this, e); }
void ManuelTemplateWindow::mouseMoveEvent(QMouseEvent* e) { _drag_pos.move(*this, e); }
void ManuelTemplateWindow::mouseReleaseEvent(QMouseEvent*) { _drag_pos.release(); }

void ManuelTemplateWindow::_save_position() {
    AtakPanel* panel = atak_panel;
    // One claim with detect and calibrate: a save while one of them runs
    // (from inside its dialog's event loop) does nothing.
    const threads::BusyFlag::Claim claim = panel->_slot_job_busy.try_claim();
    if (!claim) return;
    panel->slot_state.set_areas({});
    panel->slot_state.set_baselines({});
    panel->slot_state.set_bars({});

    // Each cell's global rectangle, converted once to screen pixels with this
    // window's device pixel ratio (Qt's logical coordinates are screen pixels
    // only at ratio 1), measured while the window still shows.
    const double ratio = devicePixelRatioF();
    std::map<std::pair<int, int>, SlotArea> cells;
    for (int c = 0; c < N_COLS; ++c)
        for (int s = 0; s < SLOTS_PER_BAR; ++s) {
            auto it = cell_widgets.find({c, s});
            if (it == cell_widgets.end()) continue;
            const QLabel* cell = it->second;
            const QPoint g = cell->mapToGlobal(cell->rect().topLeft());
            const input::PhysCoords px = input::scale_coords(g.x(), g.y(), cell->width(), cell->height(), ratio);
            cells[{c, s}] = SlotArea{px.x, px.y, px.w, px.h};
        }

    hide();
    // The window must be gone from the screen before the slots are grabbed.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    try {
        for (int c = 0; c < N_COLS; ++c) {
            if (!COLS[static_cast<std::size_t>(c)].grab) continue;
            const int bar = c - 1;
            const SlotArea& top = cells.at({c, 0});
            const SlotArea& bottom = cells.at({c, SLOTS_PER_BAR - 1});
            panel->slot_state.add_bar(BarRect::pixels(top.x, top.y, top.w, bottom.y + bottom.h - top.y, 1.0));
            for (int s = 0; s < SLOTS_PER_BAR; ++s) {
                const SlotKey key{bar, s};
                const SlotArea area = cells.at({c, s});
                panel->slot_state.set_area(key, area);
                // A picture that cannot be made leaves the slot's old one.
                try {
                    const std::optional<QPixmap> preview = make_slot_preview(panel->_grab_slot(area));
                    auto widget = panel->slot_widgets.find(key);
                    if (preview && widget != panel->slot_widgets.end()) widget->second->set_preview(preview);
                } catch (const std::exception&) {
                }
            }
        }
        panel->lbl_detect->setText(QStringLiteral("✓ ") + QString::number(N_COLS - 1) +
                                   QStringLiteral(" bar (Manuel): F1, F2, F3 [Kullanılacak Skilleri İşaretleyip "
                                                  "Kalibre Edin.]"));
        panel->lbl_detect->setStyleSheet(QStringLiteral("color:#44aa66;font-size:9px;font-weight:bold;"));
    } catch (const std::exception& e) {
        logging::log_line(std::string("[MANUEL] Hata: ") + e.what());
    }
}

}  // namespace atak_panel
