// Files on the web port beside the page: each application's images by name
// ("/images/<application>/<name>"), and files both ways for a session that
// is open ("/files": a POST stores a file the user chose, a GET hands one of
// the folder to the browser). Names from outside never leave their folder;
// a request that fails leaves no file behind.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace webFiles {
inline constexpr char FilesPath[] = "/files";
inline constexpr char ImagesPrefix[] = "/images/";
inline constexpr char ApplicationMark[] = "<application>";
// The request headers the page sends: the session's identifier (never in an
// address, which logs and proxies keep), the chosen file's name and the
// file asked for, both percent-encoded UTF-8.
inline constexpr char SessionHeader[] = "X-Ombrel-Session";
inline constexpr char FileNameHeader[] = "X-Ombrel-File-Name";
inline constexpr char FileHeader[] = "X-Ombrel-File";
// A person sends a file or two at a time; more at once from one address is
// a script filling the disk.
inline constexpr int MaxUploadsPerAddress = 4;
// Longest name kept: file systems take 255 bytes, with room for the prefix.
inline constexpr std::size_t MaxNameBytes = 200;
// How long the body may pause before the upload counts as cut off.
inline constexpr int ReadPauseSeconds = 30;
}  // namespace webFiles

struct TOmWebFilesOptions {
    // Network\WebFiles: the folder of files both ways; empty takes none.
    std::string Files;
    // Network\WebUploadLimit: the largest file taken, in bytes.
    uint64_t UploadLimit = 10 * 1024 * 1024;
    // Network\WebImages: the folder of an application's images, with
    // "<application>" standing for the application's name.
    std::string Images = "Apps/<application>/Images";
    // Network\WebImageOrigins: origins the page may show images from
    // besides its own, in the form OmParseWebOrigins answers.
    std::vector<std::string> ImageOrigins;
    // Whether the identifier names a session open now; none: no session is.
    std::function<bool(const std::string&)> SessionOpen;
};

// The start sets these once before the web port opens.
void OmConfigureWebFiles(TOmWebFilesOptions options);
// Network\WebImageOrigins, for the page's content policy.
std::vector<std::string> OmWebImageOrigins();
// What the page's settings.json adds for these: `,"imageOrigins":[...],"uploadLimit":N`.
std::string OmWebFilesSettingsJson();

// Whether the request path (without its query) is one of these.
bool OmWebFilesTakes(std::string_view path);
// Answers the request whose header was read, and then closes the connection.
void OmWebFilesAnswer(boost::beast::tcp_stream&& stream, boost::beast::flat_buffer&& buffer,
                      boost::beast::http::request_parser<boost::beast::http::empty_body>&& parser, std::string peer);

// A name a file system takes, from a name a browser or an application gave:
// the last part of a path, without control characters, NUL and those file
// systems refuse, not hidden, cut to MaxNameBytes on a character boundary;
// empty when nothing is left (the name is refused).
std::string OmCleanFileName(std::string_view name);
// The Content-Type of an image by its extension; null for a file that is
// not an image the page shows (never served from the images folder).
const char* OmWebImageType(std::string_view name);
// The folder of an application's images: the template with its
// "<application>" replaced; empty for a name that could leave the folder.
std::string OmWebImageFolder(std::string_view pattern, std::string_view application);
