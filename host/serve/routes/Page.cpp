// The page's own files, from the web folder: "/" is index.html; a file of a type the page does
// not use is not there.

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "Routes.h"

namespace corvena::host::serve::routes {

namespace {

std::string contentTypeOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".json") return "application/json";
    return {};
}

}  // namespace

Answer pageFile(const Request& r, Context& c) {
    const std::string relative = r.path == "/" ? std::string("index.html") : r.path.substr(1);
    const std::string type = contentTypeOf(relative);
    std::string real;
    try {
        real = c.web.resolve(relative);
    } catch (const Failure&) {
    }
    std::ifstream in(real, std::ios::binary);
    if (type.empty() || real.empty() || !in) throw NotFound(fmt::format("{}: no such file", r.path));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return Answer::bytes(bytes.str(), type, "no-cache");
}

}  // namespace corvena::host::serve::routes
