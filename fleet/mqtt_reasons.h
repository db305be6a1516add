#pragma once
// What the broker, the network or TLS said, in French sentences for the log
// and for head office. Pure: codes and texts in, sentences out; the system's
// own words appear only after "(système : …)".
#include <string>
#include <vector>

namespace totem::fleet {

// The broker's answer to CONNECT, when it is not a success (MQTT 5 reason
// codes; mosquitto answers "not authorised" to a wrong password too).
std::string ConnackReason(int code);

// The broker's refusal of a publish or a subscription (PUBACK or SUBACK
// reason code of 0x80 or more) on `topic`, for the user `username`.
std::string DeniedReason(int code, const std::string& topic, const std::string& username);

// A connection that could not be made or was lost: libmosquitto's result
// `mosqError` with the errno it left (`err`), towards `host`.
std::string NetworkReason(int mosqError, int err, const std::string& host);

// One address of the broker's name that gave no connection, and why.
struct AddressTry {
    std::string address;
    int mosqError = 0;
    int err = 0;
};
// No address of `host` gave a connection: each one tried, and what it did.
std::string UnreachableReason(const std::string& host, const std::vector<AddressTry>& tried);

// A TLS failure, from the error lines libmosquitto logged during the attempt;
// `wrongName` when the certificate is not for `host`.
std::string TlsReason(const std::vector<std::string>& logLines, const std::string& host,
                      const std::string& caFile, bool wrongName = false);

}  // namespace totem::fleet
