#pragma once
// What the API's handlers share: who calls (session, role, CSRF token), the
// forms, the answers. For office/web_*.cpp alone.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "http/answer.h"
#include "http/form.h"
#include "office/web_api.h"

namespace totem::office::web_detail {

using http::ErrorAnswer;
using http::Form;
using http::FormField;
using http::JsonAnswer;
using http::ParseForm;
using http::Reply;
using http::Request;
using http::Response;

struct Caller {
    SessionView session;
    Actor actor;
};

// Nothing of what the API answers is kept by a browser or a proxy.
inline Response Private(Response r) {
    r.Set("Cache-Control", "no-store");
    r.Set("X-Content-Type-Options", "nosniff");
    return r;
}

inline Response Json(int status, const nlohmann::json& body) {
    return Private(JsonAnswer(status, body));
}

inline Response ErrorReply(int status, std::string code, std::string message) {
    return Private(ErrorAnswer(status, std::move(code), std::move(message)));
}

class Context {
public:
    explicit Context(WebServices& s) : s_(s) {}
    WebServices& S() { return s_; }

    // The caller's session and role, when its role grants `right`.
    tl::expected<Caller, Response> Authorize(const Request& r, Right right);
    // The same for a form: also its CSRF token and its type. The
    // form's fields, `csrf` aside, are those of `allowed`.
    tl::expected<std::pair<Caller, Form>, Response> AuthorizeForm(
        const Request& r, Right right, std::vector<std::string_view> allowed);
    // The form's type and fields; the token is checked by the caller.
    tl::expected<Form, Response> ReadForm(const Request& r, std::vector<std::string_view> allowed);
    // The session a request carries, when it is open.
    std::optional<SessionView> SessionOf(const Request& r);
    void RefreshUsers();

private:
    WebServices& s_;
};

}  // namespace totem::office::web_detail
