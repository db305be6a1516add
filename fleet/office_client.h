#pragma once
// totem-fleet's way through head office's service, when its settings name
// one ([office] in fleet.toml): a proposal in place of a publication, the
// proposals listed, approved or rejected, as the page does it (a session,
// its CSRF token, the rights of the user's role). The office decides and
// publishes; totem-fleet only asks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/error.h"
#include "http/client.h"
#include "wire/messages.h"

namespace totem::fleet {

// [office] of fleet.toml.
struct OfficeSettings {
    std::string url;           // https://siege.exemple.fr:8431, or http:// on loopback only
    std::string user;          // a user of the office's users file
    std::string passwordFile;  // 0600, its first line
    std::string caFile;        // the authority of the office's certificate; empty: the system's
};

// The settings file: `path` given, else $XDG_CONFIG_HOME/totem/fleet.toml
// (~/.config/totem/fleet.toml) when it exists. nullopt when no file names
// an office; Invalid when the file cannot be used.
Result<std::optional<OfficeSettings>> ReadFleetSettings(const std::string& path,
                                                        const char* xdgConfigHome,
                                                        const char* home);

struct ProposalAnswer {
    std::int64_t id = 0;
    std::string state;  // pending, approved, rejected, published, withdrawn
    std::string stateWords;
    std::string author;
    std::string version;
    std::string pricesWords;  // "SP98 1,899 · GO 1,659"
    std::size_t stations = 0;
    std::size_t signsChanging = 0;
    std::size_t jumps = 0;
    bool needsApproval = false;
};

class OfficeClient {
public:
    // Logs in. Invalid: the settings (password file, URL, authorities);
    // Unreachable or Tls: no answer; Refused: the office said no, and what it
    // said.
    static Result<std::unique_ptr<OfficeClient>> Connect(const OfficeSettings& settings);
    ~OfficeClient();

    // `targets`: "toutes" or station names. Invalid: a set the office's
    // form cannot carry, nothing was sent.
    Result<ProposalAnswer> Propose(const std::string& targets, const std::string& display,
                                   const wire::DesiredSet& set);
    Result<std::vector<ProposalAnswer>> Pending();
    // `verb`: approve, reject.
    Result<ProposalAnswer> Decide(std::int64_t id, const std::string& verb,
                                  const std::string& reason);

private:
    OfficeClient(http::Client client, http::ClientUrl office)
        : client_(std::move(client)), office_(std::move(office)) {}
    struct Reply {
        int status = 0;  // 0: no answer, and the body says why
        std::string body;
        Code failure = Code::Unreachable;  // with no answer: Unreachable or Tls
    };
    // The failure a reply is, when it is not the status asked for.
    static Error Refused(const Reply& r);
    Reply Get(const std::string& path);
    Reply Post(const std::string& path, std::vector<std::pair<std::string, std::string>> fields);
    // The exchange, and the session's cookie and token it brings.
    Reply Send(http::ClientRequest request);
    http::Client client_;
    http::ClientUrl office_;  // its scheme, host and port
    std::string cookie_;
    std::string csrf_;
};

}  // namespace totem::fleet
