#pragma once
// A request and its answer as handlers see them: plain values, no socket,
// no parser. The server fills the request once its limits have passed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace totem::http {

struct Header {
    std::string name;
    std::string value;
};

// The value of the first header named `name` (in any case); "" when absent.
std::string_view FindHeader(const std::vector<Header>& headers, std::string_view name);

struct Request {
    std::string method;  // "GET", "POST"...
    std::string target;  // as sent: "/api/v1/journal?limit=5"
    std::string path;    // percent-decoded, without the query
    std::string query;   // what follows '?', as sent
    std::vector<Header> headers;
    std::string body;
    std::vector<std::string> params;  // the route's {} segments, decoded
    std::string remote;               // the client's address: "127.0.0.1"

    std::string_view Get(std::string_view name) const { return FindHeader(headers, name); }
};

struct Response {
    int status = 200;
    std::vector<Header> headers;
    std::string body;

    // Replaces any header of that name.
    Response& Set(std::string name, std::string value);
    std::string_view Get(std::string_view name) const { return FindHeader(headers, name); }
};

// "%41" is "A"; a '%' not followed by two hex digits stays as it is, and
// '+' stays '+' (it means a blank only in forms).
std::string PercentDecode(std::string_view text);

// Where an answer goes. Copies share one destination; the first call
// answers, later ones are ignored. Callable from any thread. When the last
// copy goes without having answered, the connection is closed: a request
// is never left hanging. Gone() tells a long answer that nobody waits for
// it any more (the client closed, the server stopped): its work may stop.
class Reply {
public:
    struct Sink {
        virtual ~Sink() = default;
        virtual void Send(Response response) = 0;
        virtual bool Gone() const { return false; }
    };
    explicit Reply(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}
    void operator()(Response response) const { sink_->Send(std::move(response)); }
    bool Gone() const { return sink_->Gone(); }

private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace totem::http
