/*
 * Accepts TCP connections on one io_context and shares a bounded number of places among them.
 * Listen binds the socket and posts the first Accept; Run then drives the loop, and Accept re-arms
 * itself after placing a newcomer, or after a pause when accepting failed. The core's mutex guards
 * the share, the map of connections and the stopped flag, because Stop may come from another
 * thread. Stop sets the flag, then has the loop itself close the acceptor and the connections. The
 * destructor runs the loop to drain what is left, so Run must have returned by then.
 */
#include "http/server.h"

#include <mutex>
#include <unordered_map>

#include "cli/system_text.h"
#include "http/connection.h"

namespace totem::http {

namespace {

// Past the cap with none idle, this many more are told to come back later
// before new ones are simply closed.
constexpr std::size_t kRefusalsAtOnce = 64;
// After a failed accept (no descriptor left, say), wait before the next.
constexpr std::chrono::milliseconds kAcceptPause{100};

// What a code says by itself; "" when only the system can say it.
std::string Clause(ListenCode code) {
    switch (code) {
        case ListenCode::AddressInUse: return "adresse déjà prise";
        case ListenCode::AccessDenied: return "accès refusé";
        case ListenCode::NotAvailable: return "adresse absente de cette machine";
        case ListenCode::BadAddress: return "adresse invalide";
        case ListenCode::Other: break;
    }
    return {};
}

ListenError Refusal(ListenCode code, std::string system = {}) {
    const std::string clause = Clause(code);
    return {code, clause.empty() ? "impossible d'écouter" : clause, std::move(system)};
}

ListenError Failure(const boost::system::error_code& ec) {
    namespace e = boost::asio::error;
    ListenCode code = ListenCode::Other;
    if (ec == e::address_in_use) code = ListenCode::AddressInUse;
    if (ec == e::access_denied || ec == e::no_permission) code = ListenCode::AccessDenied;
    if (ec == e::address_family_not_supported) code = ListenCode::NotAvailable;
    // Compared with the portable errc condition, which matches whatever number the system itself
    // uses.
    if (ec == boost::system::errc::address_not_available) code = ListenCode::NotAvailable;
    return Refusal(code, ec.message());
}

}  // namespace

// A code with a clause ends in " : " and that clause, and the system's words are left out; Other
// has none, so SystemText supplies the ending.
std::string ListenFailure(const std::string& where, const ListenError& e) {
    const std::string head = "impossible d'écouter sur " + where;
    const std::string clause = Clause(e.code);
    return clause.empty() ? head + cli::SystemText(e.system) : head + " : " + clause;
}

ServerCore::ServerCore(Limits limits, Server::Handler handler, Server::ErrorPage errorPage)
    : acceptor(io.get_executor()),
      retry(io.get_executor()),
      limits(limits),
      handler(std::move(handler)),
      errorPage(std::move(errorPage)),
      share(limits.connections, limits.connectionsPerSource) {}

// Posting under the lock puts a task either ahead of Stop's closing task or nowhere. The post
// itself does not run the task, so a task may take the mutex.
bool ServerCore::PostUnlessStopped(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    asio::post(io, std::move(task));
    return true;
}

// Idle, Busy and Leave skip id 0, which no admitted connection has: Accept sets shareId on
// admission only.
void ServerCore::Idle(ConnectionShare::Id id) {
    if (id == 0) return;
    std::lock_guard lock(mutex);
    share.Idle(id);
}

void ServerCore::Busy(ConnectionShare::Id id) {
    if (id == 0) return;
    std::lock_guard lock(mutex);
    share.Busy(id);
}

void ServerCore::Leave(ConnectionShare::Id id) {
    if (id == 0) return;
    std::lock_guard lock(mutex);
    share.Leave(id);
}

void ServerCore::Accept() {
    acceptor.async_accept(
        io.get_executor(), [this](const boost::system::error_code& ec, Socket socket) {
            // Closing the acceptor in Stop aborts the pending accept, and the chain of accepts
            // ends here.
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                retry.expires_after(kAcceptPause);
                retry.async_wait([this](const boost::system::error_code& waited) {
                    if (!waited) Accept();
                });
                return;
            }
            // The client may be gone already; with no address to read, the source is "", which all
            // such connections have in common.
            boost::system::error_code noPeer;
            const auto peer = socket.remote_endpoint(noPeer);
            const std::string source = noPeer ? std::string() : peer.address().to_string();
            std::shared_ptr<Connection> c, evicted;
            ConnectionShare::Admission admission;
            {
                std::lock_guard lock(mutex);
                if (stopped) return;  // the socket closes as it goes
                const ConnectionShare::Id id = ++lastId;
                admission = share.Admit(id, source);
                if (admission.evicted != 0) {
                    const auto e = connections.find(admission.evicted);
                    // The map holds weak pointers, so the evicted connection may have ended by
                    // itself; locking keeps it alive until CloseSoon below.
                    if (e != connections.end()) evicted = e->second.lock();
                }
                // With the default cap of 256, a newcomer without a place still gets its refusal
                // while fewer than 320 are open. Past that, c stays null and the socket closes
                // with this handler.
                if (admission.admitted || open.load() < limits.connections + kRefusalsAtOnce) {
                    c = make(shared_from_this(), std::move(socket));
                    if (admission.admitted) c->shareId = id;
                    // Swept at each insertion, so that ended connections do not pile up in the
                    // map.
                    std::erase_if(connections, [](const auto& e) { return e.second.expired(); });
                    connections.emplace(id, c);
                }
            }
            // Outside the lock: a connection's first steps may run at once.
            if (evicted) evicted->CloseSoon();
            if (!admission.admitted) ++refused;
            if (c && !admission.admitted) c->StartRefused();
            if (c && admission.admitted) c->Start();
            Accept();
        });
}

void ServerCore::Stop() {
    std::unordered_map<ConnectionShare::Id, std::weak_ptr<Connection>> all;
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        // Emptying the map under the lock lets the task below own the list and walk it without the
        // mutex.
        all.swap(connections);
    }
    // One task for all of it: posted one by one from here, the loop could run
    // out of work between two posts and Run() return with a connection open.
    asio::post(acceptor.get_executor(), [this, all = std::move(all)] {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        // Without this, a pause after a failed accept would keep the loop at work until it ran
        // out.
        retry.cancel();
        for (const auto& [id, w] : all) {
            if (auto c = w.lock()) c->CloseSoon();
        }
    });
}

tl::expected<std::unique_ptr<Server>, ListenError> Server::Listen(const std::string& host, int port,
                                                                  Limits limits, Handler handler,
                                                                  ErrorPage errorPage) {
    return ListenWith(host, port, limits, std::move(handler), std::move(errorPage),
                      [](ServerCore& core) { core.make = MakePlainConnection; });
}

tl::expected<std::unique_ptr<Server>, ListenError> Server::ListenWith(
    const std::string& host, int port, Limits limits, Handler handler, ErrorPage errorPage,
    const std::function<void(ServerCore&)>& prepare) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v4(host, ec);
    // The port is checked before the cast below, which would wrap 65536 to 0 and so ask for any
    // free port.
    if (ec || port < 0 || port > 65535) return tl::unexpected(Refusal(ListenCode::BadAddress));
    auto core = std::make_shared<ServerCore>(limits, std::move(handler), std::move(errorPage));
    // Must come before the first Accept, which calls core.make for each connection it keeps.
    prepare(*core);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& a = core->acceptor;
    if (a.open(endpoint.protocol(), ec); ec) return tl::unexpected(Failure(ec));
    if (PrepareListener(a, ec); ec) return tl::unexpected(Failure(ec));
    if (a.bind(endpoint, ec); ec) return tl::unexpected(Failure(ec));
    if (a.listen(asio::socket_base::max_listen_connections, ec); ec)
        return tl::unexpected(Failure(ec));
    // Read back from the socket: for port 0 this is the one the system chose.
    core->port = a.local_endpoint(ec).port();
    // Accept starts inside the loop, on the thread that runs it. The raw pointer keeps the core
    // from owning itself through a task queued in its own io_context.
    asio::post(a.get_executor(), [raw = core.get()] { raw->Accept(); });
    return std::unique_ptr<Server>(new Server(std::move(core)));
}

Server::Server(std::shared_ptr<ServerCore> core) : core_(std::move(core)) {}

// A loop that has run out of work or been stopped returns from run() at once until restart() is
// called. If Run was never called, the queued first Accept runs here, followed by Stop's closing
// task.
Server::~Server() {
    Stop();
    // Whatever Stop() closed still has its last handlers to run; nobody runs
    // the loop any more, so run them here, to the end.
    core_->io.restart();
    core_->io.run();
}

int Server::Port() const { return core_->port; }

void Server::Run() { core_->io.run(); }

void Server::Stop() { core_->Stop(); }

// Two separate loads: the counts may come from slightly different moments.
ServerStats Server::Stats() const { return {core_->open.load(), core_->refused.load()}; }

}  // namespace totem::http
