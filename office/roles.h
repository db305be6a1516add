#pragma once
// Who may do what at head office. Each role holds the rights of the one
// before it: lecture reads, auteur also proposes, valideur also approves or
// rejects the proposals of others, admin also manages users, groups and
// settings.
#include <optional>
#include <string_view>

namespace totem::office {

enum class Role { Lecture, Auteur, Valideur, Admin };

enum class Right { Read, Propose, Decide, Administer };

// "lecture", "auteur", "valideur", "admin": the names of the users file and
// of the command line.
const char* RoleName(Role role);
std::optional<Role> ParseRole(std::string_view name);

bool Grants(Role role, Right right);

}  // namespace totem::office
