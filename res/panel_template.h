// The main dialog's template IDD_PANEL: its size, caption and controls, in
// template order, which is also the tab order; positions and sizes in dialog
// units. totem.rc writes the same template out for the Windows program; the
// Linux window is built from this table, and the Windows resource test reads
// the template back from totem.exe and compares it with this table.
#pragma once

#include <array>

#include "resource.h"

namespace totem::res {

enum class ControlKind { PushButton, Edit, StaticText };

struct TemplateControl {
    int id;            // -1 for the static texts
    const char* name;  // the identifier's name ("IDC_EDIT_SP98"); "" for the static texts
    ControlKind kind;
    const char* text;
    short x, y, width, height;
    unsigned long style, exStyle;
};

// Style words as the template holds them.
inline constexpr unsigned long kPlainPushButton = 0x50010000;  // child, visible, tab stop
inline constexpr unsigned long kFixedEdit = 0x50810000;        // border, tab stop, no scrolling
inline constexpr unsigned long kScrollingEdit = 0x50810080;    // the same, ES_AUTOHSCROLL
inline constexpr unsigned long kLabel = 0x50020000;            // left-aligned, starts a group
inline constexpr unsigned long kAutoHScroll = 0x0080;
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
#undef TOTEM_CONTROL_ID

}  // namespace totem::res
