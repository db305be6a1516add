#pragma once
// Asio and Beast for the server's own files. Boost 1.74's Asio uses
// std::exchange without including <utility>, which C++20 no longer brings
// in by itself: it must come first.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// clang-format on
