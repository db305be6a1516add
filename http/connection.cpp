/*
 * Compiles the connection template for plain TCP and makes such connections, shared from birth
 * because their callbacks use shared_from_this.
 */
#include "http/connection_impl.h"

namespace totem::http {

template class HttpConnection<PlainTransport>;

std::shared_ptr<Connection> MakePlainConnection(std::shared_ptr<ServerCore> core, Socket socket) {
    return std::make_shared<HttpConnection<PlainTransport>>(std::move(core),
                                                            PlainTransport(std::move(socket)));
}

}  // namespace totem::http
