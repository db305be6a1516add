/*
 * Runs the push, list and decide commands against the office, each with a fresh login of its own.
 * Results go to `out`, errors and warnings to `err`, and the return value is the exit code:
 * kExitBroker when Connect fails, kExitUsage when the proposal or decision does.
 */
#include "fleet/office_commands.h"

#include "fleet/fleet_tables.h"

namespace totem::fleet {
namespace {

// Hands `code` back so that a caller can print and return in one statement.
int Say(std::FILE* err, const Error& why, int code) {
    std::fprintf(err, "totem-fleet : %s\n", platform::Said(why).c_str());
    return code;
}

// The state picks the ending: published adds the version, pending adds the command to approve it,
// and any other state stops after the station count.
std::string Outcome(const ProposalAnswer& a) {
    std::string out = "proposition " + std::to_string(a.id) + " : " + a.stateWords + " — " +
                      a.pricesWords + " pour " + std::to_string(a.stations) +
                      (a.stations == 1 ? " station" : " stations");
    if (a.state == "published") out += ", version " + a.version;
    if (a.state == "pending")
        out += " ; un valideur l'approuve : totem-fleet approve --proposal " + std::to_string(a.id);
    return out + "\n";
}

}  // namespace

int RunPushViaOffice(const FleetOptions& o, const OfficeSettings& s, std::FILE* out,
                     std::FILE* err) {
    auto office = OfficeClient::Connect(s);
    if (!office) return Say(err, office.error(), kExitBroker);
    std::string targets = "toutes";
    // Names are joined by single spaces, so stations A and B give "A B"; `all` sends the word
    // "toutes" instead and ignores the list.
    if (!o.all) {
        targets.clear();
        for (const auto& st : o.stations) targets += (targets.empty() ? "" : " ") + st;
    }
    auto proposed = (*office)->Propose(targets, o.display, o.set);
    if (!proposed) return Say(err, proposed.error(), kExitUsage);
    std::fputs(Outcome(*proposed).c_str(), out);
    // A warning only: the proposal has already been made, so the exit code stays kExitOk.
    if (proposed->jumps > 0)
        std::fprintf(err,
                     "totem-fleet : attention : %zu prix s'écartent de plus de 10 %% de ce "
                     "qu'affiche l'afficheur\n",
                     proposed->jumps);
    return kExitOk;
}

int RunProposals(const OfficeSettings& s, std::FILE* out, std::FILE* err) {
    auto office = OfficeClient::Connect(s);
    if (!office) return Say(err, office.error(), kExitBroker);
    auto pending = (*office)->Pending();
    if (!pending) return Say(err, pending.error(), kExitBroker);
    std::vector<std::vector<std::string>> rows{
        {"N°", "AUTEUR", "PRIX", "STATIONS", "AFFICHEURS CHANGÉS", "SAUTS > 10 %"}};
    // With nothing pending, the table keeps its heading row alone and the command still succeeds.
    for (const auto& p : *pending)
        rows.push_back({std::to_string(p.id), p.author, p.pricesWords, std::to_string(p.stations),
                        std::to_string(p.signsChanging), std::to_string(p.jumps)});
    std::fputs(FormatTable(rows).c_str(), out);
    return kExitOk;
}

int RunDecide(const FleetOptions& o, const OfficeSettings& s, std::FILE* out, std::FILE* err) {
    auto office = OfficeClient::Connect(s);
    if (!office) return Say(err, office.error(), kExitBroker);
    // Any command other than Approve becomes a rejection, so the caller must send only those two
    // here.
    const char* verb = o.command == FleetCommand::Approve ? "approve" : "reject";
    auto decided = (*office)->Decide(o.proposal, verb, o.reason);
    if (!decided) return Say(err, decided.error(), kExitUsage);
    std::fputs(Outcome(*decided).c_str(), out);
    return kExitOk;
}

}  // namespace totem::fleet
