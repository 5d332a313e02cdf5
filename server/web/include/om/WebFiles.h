// Files on the web port beside the page: each application's images by name
// ("/images/<application>/<name>"), and files both ways for the WebSocket
// session they belong to ("/files"): a POST stores the file the user chose in
// a file dialog that the session's application has open, a GET hands over a
// file that the application offered to that session. Names from outside
// never leave their folder; a request that fails leaves no file behind.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/fields.hpp>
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
// address, which logs and proxies keep), the window of the file dialog an
// upload answers, the chosen file's name and the file asked for, the last
// three percent-encoded UTF-8.
inline constexpr char SessionHeader[] = "X-Ombrel-Session";
inline constexpr char WindowHeader[] = "X-Ombrel-Window";
inline constexpr char FileNameHeader[] = "X-Ombrel-File-Name";
inline constexpr char FileHeader[] = "X-Ombrel-File";
// A person sends a file or two at a time; more at once from one address is
// a script filling the disk.
inline constexpr int MaxUploadsPerAddress = 4;
// Longest name kept: file systems take 255 bytes, with room for the prefix.
inline constexpr std::size_t MaxNameBytes = 200;
// How long the body may pause before the upload counts as cut off.
inline constexpr int ReadPauseSeconds = 30;
// How long what a client still sends after its answer is read and dropped.
inline constexpr int LingerSeconds = 2;
// The answers of a file dialog that name no file.
inline constexpr char Cancelled[] = "Cancel";
inline constexpr char Failed[] = "Failed";
// Why the application is told "Failed": its session ended while the file
// came (or before the page named it), or the page named a file that is not
// the one it sent for the dialog.
inline constexpr char EndedReason[] = "The session ended before the file arrived.";
inline constexpr char NotSentReason[] = "The page named a file that it did not send for this dialog.";
// The system log's lines of a file that went, at INFO (a limited WARNING
// for each refusal).
inline constexpr char UploadLog[] = "Web port: upload of ";
inline constexpr char DownloadLog[] = "Web port: download of ";
}  // namespace webFiles

// The headers that every answer of the web port carries, the page's, its
// files', its errors' and its WebSocket's alike.
struct TOmWebSecurityHeaders {
    // Content-Security-Policy (OmWebSecurityPolicy).
    std::string Policy;
    // Whether X-Frame-Options may say the same: only while no other origin
    // may frame the page.
    bool FrameOptions = true;
    void Apply(boost::beast::http::fields& fields) const;
};

// Who a session is, for the log: the user it logged in as (empty: none) and
// its application.
struct TOmWebFileOwner {
    std::string User;
    std::string Application;
};

// A file that went, for the access log.
struct TOmWebFileTransfer {
    bool Upload = true;
    std::string Name;
    uint64_t Bytes = 0;
    std::string Session;
    // The browser's address and the server's.
    std::string Client;
    std::string Local;
    TOmWebFileOwner Owner;
};

struct TOmWebFilesOptions {
    // Network\WebFiles: the folder of files both ways; empty takes none.
    std::string Files;
    // Network\WebUploadLimit: the largest file taken, in bytes.
    uint64_t UploadLimit = 10 * 1024 * 1024;
    // Network\WebSessionUploadLimit: the bytes one session may send in all.
    uint64_t SessionLimit = 100 * 1024 * 1024;
    // Network\WebFilesLimit: the bytes the folder may hold in all.
    uint64_t FolderLimit = 1024 * 1024 * 1024;
    // Network\WebImages: the folder of an application's images, with
    // "<application>" standing for the application's name.
    std::string Images = "Apps/<application>/Images";
    // Network\WebImageOrigins: origins the page may show images from
    // besides its own, in the form OmParseWebOrigins answers.
    std::vector<std::string> ImageOrigins;
    // The user and application of the session of an identifier; none: unknown.
    std::function<TOmWebFileOwner(const std::string&)> Owner;
    // Told of each file that went, after its line in the system log.
    std::function<void(const TOmWebFileTransfer&)> Transferred;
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
                      boost::beast::http::request_parser<boost::beast::http::empty_body>&& parser, std::string peer,
                      const TOmWebSecurityHeaders& security);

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
