#pragma once
// The main window's style sheets and sizes.

#include <QString>

namespace a {

inline const QString MAIN_FRAME_STYLE = QStringLiteral(
    "QWidget#MF{background:rgba(32,34,40,252);border:1px solid #50505a;border-radius:10px;}"
    "QLabel{color:#c8c0b0;font-family:'Segoe UI';font-size:10px;}"
    "QCheckBox{color:#b8b0a0;font-family:'Segoe UI';font-size:10px;spacing:5px;}"
    "QCheckBox:checked{color:#f0c060;}"
    "QCheckBox::indicator{width:13px;height:13px;border:1px solid #606070;border-radius:2px;"
    "background:rgba(255,255,255,0.03);}"
    "QCheckBox::indicator:checked{background:rgba(0,0,0,0);border:2px solid #f0c060;border-radius:2px;}"
    "QProgressBar{border:1px solid #404050;border-radius:3px;background:rgba(0,0,0,0.3);text-align:center;"
    "color:rgba(255,255,255,0.6);height:15px;font-size:8px;font-family:'Segoe UI';}"
    "QProgressBar::chunk#hpBar{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #700000,stop:1 #cc1a1a);"
    "border-radius:2px;}"
    "QProgressBar::chunk#mpBar{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #002a70,stop:1 #1055cc);"
    "border-radius:2px;}");

inline const QString LBL_STY = QStringLiteral("color:#b0a890;font-size:10px;font-family:'Segoe UI';");

inline const QString COMBO_STYLE = QStringLiteral(
    "QComboBox{background:rgba(255,255,255,0.05);color:#f0e8d0;border:none;border-bottom:1px solid #606070;"
    "border-radius:0;padding:0 4px;font-family:'Segoe UI';font-size:10px;font-weight:bold;}"
    "QComboBox:focus{border-bottom:1px solid #f0c060;}"
    "QComboBox::drop-down{border:none;width:14px;}"
    "QComboBox::down-arrow{image:none;border-left:3px solid transparent;border-right:3px solid transparent;"
    "border-top:4px solid #909090;margin-right:2px;}"
    "QComboBox QAbstractItemView{background:#222228;color:#f0e8d0;border:1px solid #505060;"
    "selection-background-color:#3a3a4a;font-size:10px;}");

inline const QString TUS_STYLE = QStringLiteral(
    "QPushButton{background:rgba(201,165,93,0.12);color:#d4a840;border:1px solid #54504a;border-radius:3px;"
    "font-size:9px;font-weight:bold;padding:0 6px;}"
    "QPushButton:hover{background:rgba(201,165,93,0.26);color:#f0c060;}");

inline const QString AYAR_STYLE = QStringLiteral(
    "QPushButton{background:rgba(60,40,110,0.55);color:#bb88ff;border:1px solid #5a3a8a;border-radius:3px;"
    "font-size:9px;font-weight:bold;padding:0 6px;}"
    "QPushButton:hover{background:rgba(80,55,140,0.75);}");

inline const QString KONUM_STYLE = QStringLiteral(
    "QPushButton{background:rgba(25,65,25,0.5);color:#6aaa6a;border:1px solid #1e4a1e;border-radius:3px;"
    "font-size:9px;font-weight:bold;padding:0 8px;}"
    "QPushButton:hover{background:rgba(30,90,30,0.7);}");

inline const QString INV_FIELD = QStringLiteral(
    "QLineEdit{background:rgba(255,255,255,0.04);border:none;border-bottom:1px solid #606070;color:#f0e8d0;"
    "padding:1px 3px;border-radius:0;font-family:'Segoe UI';font-size:10px;font-weight:bold;}"
    "QLineEdit:focus{border-bottom:1px solid #f0c060;}");

inline constexpr int EVT_LBL_W = 124;

inline const QString TITLE_STYLE =
    QStringLiteral("color:#f0c060;font-family:'Segoe UI';font-weight:bold;font-size:11px;letter-spacing:2px;");
inline const QString VERSION_STYLE = QStringLiteral("color:#606070;font-size:9px;font-family:'Segoe UI';");
inline const QString CLOSE_BTN_STYLE = QStringLiteral(
    "QPushButton{background:rgba(100,15,15,0.7);color:#cc4444;border-radius:10px;font-size:9px;padding:0;"
    "border:1px solid #4a0808;}"
    "QPushButton:hover{background:rgba(160,20,20,0.9);}");
inline const QString INFO_STYLE = QStringLiteral("color:#909080;font-size:9px;font-family:'Segoe UI';");
inline const QString HP_LBL_STYLE = QStringLiteral("color:#aa3333;font-size:9px;font-weight:bold;letter-spacing:1px;");
inline const QString MP_LBL_STYLE = QStringLiteral("color:#3366aa;font-size:9px;font-weight:bold;letter-spacing:1px;");
inline const QString TORMENT_LBL_STYLE =
    QStringLiteral("color:#c8a0d0;font-size:10px;font-family:'Segoe UI';font-style:italic;");
inline const QString HPDEBUFF_LBL_STYLE =
    QStringLiteral("color:#e08030;font-size:10px;font-family:'Segoe UI';font-style:italic;");

inline const QString TOGGLE_RUNNING_STYLE = QStringLiteral(
    "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #5a1414,stop:1 #300808);color:#ff7777;"
    "border-radius:5px;font-weight:bold;font-size:10px;letter-spacing:1px;border:1px solid #5a0e0e;}"
    "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #7a1a1a,stop:1 #401010);}");
inline const QString TOGGLE_STOPPED_STYLE = QStringLiteral(
    "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #224818,stop:1 #14300c);color:#77cc77;"
    "border-radius:5px;font-weight:bold;font-size:10px;letter-spacing:1px;border:1px solid #1e4016;}"
    "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #2e6020,stop:1 #1c4010);}");

inline const QString SAVE_BTN_STYLE = QStringLiteral(
    "QPushButton{background:rgba(40,80,140,0.5);color:#88aaee;border:1px solid #304878;border-radius:5px;"
    "font-size:9px;font-weight:bold;font-family:'Segoe UI';}"
    "QPushButton:hover{background:rgba(50,100,180,0.7);}");
inline const QString LOAD_BTN_STYLE = QStringLiteral(
    "QPushButton{background:rgba(80,60,20,0.5);color:#ccaa44;border:1px solid #605020;border-radius:5px;"
    "font-size:9px;font-weight:bold;font-family:'Segoe UI';}"
    "QPushButton:hover{background:rgba(120,90,20,0.7);}");

}  // namespace a
