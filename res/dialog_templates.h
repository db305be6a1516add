// The two dialog templates, IDD_PANEL and IDD_ABOUT: size, caption and
// controls, in template order, which is also the tab order; positions and
// sizes in dialog units. totem.rc writes the same templates out for the
// Windows program; the Linux windows are built from these tables, and the
// Windows resource test reads the templates back from totem.exe and compares
// them with these tables.
#pragma once

#include <array>

#include "resource.h"
#include "totem_version.h"

namespace totem::res {

enum class ControlKind { PushButton, Edit, StaticText, Icon };

struct TemplateControl {
    int id;            // -1 for the static texts
    const char* name;  // the identifier's name ("IDC_EDIT_SP98"); "" for the static texts
    ControlKind kind;
    const char* text;
    short x, y, width, height;
    unsigned long style, exStyle;
    int icon = 0;  // the icon group an Icon control shows
};

// Style words as the template holds them.
inline constexpr unsigned long kPlainPushButton = 0x50010000;  // child, visible, tab stop
inline constexpr unsigned long kFixedEdit = 0x50810000;        // border, tab stop, no scrolling
inline constexpr unsigned long kScrollingEdit = 0x50810080;    // the same, ES_AUTOHSCROLL
inline constexpr unsigned long kLabel = 0x50020000;            // left-aligned, starts a group
inline constexpr unsigned long kAutoHScroll = 0x0080;
inline constexpr unsigned long kDefPushButton = 0x0001;
inline constexpr unsigned long kStaticEdge = 0x00020000;

inline constexpr short kPanelWidth = 194;
inline constexpr short kPanelHeight = 157;
inline constexpr char kPanelCaption[] = "Affichage Totem Compatible  SIRVO";

#define TOTEM_CONTROL_ID(id) id, #id
// clang-format off
inline constexpr std::array<TemplateControl, 18> kPanelControls{{
    {TOTEM_CONTROL_ID(IDC_BTN_CHANGE_COM), ControlKind::PushButton, "Change COM 1/+...", 7, 7, 69, 14, kPlainPushButton, 0},
    {TOTEM_CONTROL_ID(IDC_EDIT_SP98), ControlKind::Edit, "", 113, 38, 34, 15, kFixedEdit, 0},
    {TOTEM_CONTROL_ID(IDC_BTN_AFFICHAGE), ControlKind::PushButton, "AFFICHAGE", 7, 72, 65, 14, kPlainPushButton, 0},
    {TOTEM_CONTROL_ID(IDC_EDIT_PORT), ControlKind::Edit, "", 80, 7, 29, 14, kFixedEdit, kStaticEdge},
    {TOTEM_CONTROL_ID(IDC_EDIT_SP95), ControlKind::Edit, "", 113, 52, 34, 15, kFixedEdit, 0},
    {TOTEM_CONTROL_ID(IDC_EDIT_SUPER), ControlKind::Edit, "", 113, 67, 34, 15, kFixedEdit, 0},
    {TOTEM_CONTROL_ID(IDC_EDIT_GO), ControlKind::Edit, "", 113, 81, 34, 15, kFixedEdit, 0},
    {TOTEM_CONTROL_ID(IDC_EDIT_GPL), ControlKind::Edit, "", 113, 96, 34, 15, kFixedEdit, 0},
    {-1, "", ControlKind::StaticText, "SUPER", 79, 67, 32, 11, kLabel, 0},
    {-1, "", ControlKind::StaticText, "GO", 79, 81, 32, 11, kLabel, 0},
    {-1, "", ControlKind::StaticText, "GPL", 79, 96, 32, 11, kLabel, 0},
    {-1, "", ControlKind::StaticText, "SP95", 79, 52, 32, 11, kLabel, 0},
    {-1, "", ControlKind::StaticText, "SP98", 79, 40, 32, 11, kLabel, 0},
    {TOTEM_CONTROL_ID(IDC_EDIT_GO_FROID), ControlKind::Edit, "", 113, 110, 35, 15, kFixedEdit, 0},
    {-1, "", ControlKind::StaticText, "GO froid", 78, 112, 32, 11, kLabel, 0},
    {TOTEM_CONTROL_ID(IDC_EDIT_TRAME), ControlKind::Edit, "", 7, 134, 180, 13, kScrollingEdit, 0},
    {-1, "", ControlKind::StaticText, "TRAME", 7, 121, 32, 11, kLabel, 0},
    {TOTEM_CONTROL_ID(IDC_EDIT_STATUS), ControlKind::Edit, "", 33, 92, 19, 13, kScrollingEdit, 0},
}};
// clang-format on

inline constexpr short kAboutWidth = 235;
inline constexpr short kAboutHeight = 55;
inline constexpr char kAboutCaption[] = "A propos de kolmeta";
inline constexpr int kIdOk = 1;  // IDOK

// clang-format off
inline constexpr std::array<TemplateControl, 4> kAboutControls{{
    {-1, "IDI_ABOUT", ControlKind::Icon, "", 11, 17, 20, 20, 0x50000003, 0, IDI_ABOUT},
    {-1, "", ControlKind::StaticText, TOTEM_ABOUT_VERSION, 40, 10, 119, 8, 0x50020080, 0},  // no prefix
    {-1, "", ControlKind::StaticText, "Copyright (C) 2026 kolmeta", 40, 25, 119, 8, kLabel, 0},
    {kIdOk, "IDOK", ControlKind::PushButton, "OK", 178, 7, 50, 14, 0x50030001, 0},  // the default button
}};
// clang-format on
#undef TOTEM_CONTROL_ID

}  // namespace totem::res
