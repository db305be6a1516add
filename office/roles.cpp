#include "office/roles.h"

#include <array>

namespace totem::office {
namespace {

constexpr std::array<std::pair<Role, const char*>, 4> kNames{{
    {Role::Lecture, "lecture"},
    {Role::Auteur, "auteur"},
    {Role::Valideur, "valideur"},
    {Role::Admin, "admin"},
}};

}  // namespace

const char* RoleName(Role role) {
    for (const auto& [r, name] : kNames) {
        if (r == role) return name;
    }
    return "?";
}

std::optional<Role> ParseRole(std::string_view name) {
    for (const auto& [r, n] : kNames) {
        if (name == n) return r;
    }
    return std::nullopt;
}

bool Grants(Role role, Right right) {
    // The enumerations run in the same order: a role grants its own right
    // and every lesser one.
    return static_cast<int>(role) >= static_cast<int>(right);
}

}  // namespace totem::office
