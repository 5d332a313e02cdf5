/*
 * Answers HTTP requests for files: a browser's upload into the configured folder, the download of
 * a file its application offered, and an application's images. OmWebFilesAnswer hands the
 * connection to a TFileRequest, whose pending asynchronous handlers keep it alive until the close.
 * Uploads and downloads must match a dialog or an offer in TOmWebFileSession; an upload is written
 * under a temporary name and renamed once complete. Answers go through Send, which releases what
 * the upload counted for and then closes the connection after a short drain. Options, uploads per
 * address and reserved bytes are shared by all requests under GLock.
 */
#include "om/WebFiles.h"

#include "WebFileSession.h"

#include "om/LogLimit.h"
#include "om/SystemLog.h"
#include "om/TrustedProxies.h"
#include "om/WebRequest.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using beast::error_code;

namespace {

constexpr char Category[] = "WebPort";
// Marks a file still being received. FolderBytes leaves such files out of its sum, and Download
// refuses to send them.
constexpr char PartPrefix[] = ".upload-";

std::mutex GLock;
// Replaced as a whole and not changed in place, so a request that holds the pointer sees the same
// limits and folders from beginning to end.
std::shared_ptr<const TOmWebFilesOptions> GOptions = std::make_shared<TOmWebFilesOptions>();
std::map<std::string, int> GUploads;  // by address, under GLock
// The bytes of the uploads under way, as their senders gave them, under GLock.
uint64_t GReserved = 0;

std::shared_ptr<const TOmWebFilesOptions> Options()
{
    std::lock_guard guard(GLock);
    return GOptions;
}

// Limited by address and kind (the reason up to what the client chose), so
// that a flood of one kind still lets another be seen.
void Refused(const std::string& address, const std::string& reason)
{
    // The search starts at 1 to pass the colon that opens the reason. ": a file outside the folder
    // for files: x" is limited as ": a file outside the folder for files", so varying x does not
    // give a client a fresh allowance; a reason without a second colon is used whole.
    OmLogLimitedAs("WARNING", Category, "web files refusal from " + address + reason.substr(0, reason.find(':', 1)),
                   std::string("Web port: refused ") + address + reason);
}

std::string Text(beast::string_view text) { return std::string(text.data(), text.size()); }

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the sign: "%4" at the end gives nothing instead of reading past
        // the text. "%2F" gives 2 * 16 + 15 = 47, a "/". A decoded NUL or slash is let through
        // here, so callers must deal with it themselves.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = Hex(text[i + 1]);
        const int low = Hex(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string RandomHex(std::size_t bytes)
{
    unsigned char random[16];
    // A short or failed read gives an empty text, which the caller must treat as a failure. 8
    // bytes give 16 hex digits.
    if (bytes > sizeof random || ::getrandom(random, bytes, 0) != static_cast<ssize_t>(bytes))
        return {};
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < bytes; ++i) {
        std::snprintf(two, sizeof two, "%02x", random[i]);
        out += two;
    }
    return out;
}

// The browser's address: a trusted proxy's forwarded one, else the peer's,
// as the WebSocket sessions take it, so that limits count each browser.
std::string ClientOf(const http::request<http::empty_body>& request, const std::string& peer)
{
    try {
        if (!OmTrustedProxies().Trusts(peer))
            return peer;
    } catch (...) {
        return peer;  // a setting that the start refused: no proxy is trusted
    }
    // A header may be sent as several lines; they are joined with commas in their order, so the
    // last entry of the last line stays the last of the whole.
    const auto joined = [&](const char* name) {
        std::string text;
        for (auto [field, end] = request.equal_range(name); field != end; ++field)
            text += (text.empty() ? "" : ",") + Text(field->value());
        return text;
    };
    const std::string forwarded = OmForwardedClient(joined("X-Forwarded-For"), joined("Forwarded"));
    return forwarded.empty() ? peer : forwarded;
}

// Whether `file` (canonical) lies inside `folder` (canonical).
bool Inside(const fs::path& file, const fs::path& folder)
{
    // The closing slash keeps a sibling out: "/srv/files-old/a" begins with "/srv/files" but not
    // with "/srv/files/". Both paths must be canonical, or a ".." or a link would defeat the
    // comparison.
    const std::string root = folder.string() + "/";
    return file.string().compare(0, root.size(), root) == 0;
}

// The bytes of the files in the folder and below it, uploads under way
// left out (they count by their size as given).
uint64_t FolderBytes(const fs::path& folder)
{
    uint64_t bytes = 0;
    std::error_code failed;
    for (fs::recursive_directory_iterator each(folder, fs::directory_options::skip_permission_denied, failed), end;
         !failed && each != end; each.increment(failed)) {
        std::error_code unknown;
        // is_regular_file follows links, so links are excluded by a test of their own; otherwise
        // files elsewhere would count for this folder.
        if (each->is_regular_file(unknown) && !each->is_symlink(unknown) &&
            each->path().filename().string().rfind(PartPrefix, 0) != 0)
            bytes += each->file_size(unknown);
    }
    return bytes;
}

// The name with each byte but letters, digits and ". - _" as %XX.
std::string PercentEncoded(std::string_view name)
{
    std::string encoded;
    char three[4];
    // Goes byte by byte, so a UTF-8 letter becomes several escapes: "é" gives "%C3%A9".
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            encoded += static_cast<char>(c);
        } else {
            std::snprintf(three, sizeof three, "%%%02X", c);
            encoded += three;
        }
    }
    return encoded;
}

// One request of these kinds, from its header to the close.
class TFileRequest : public std::enable_shared_from_this<TFileRequest> {
public:
    // The request, the length and the client's address are taken from the parser while it is
    // whole; only the constructor's body moves it into FBody. The options are fetched once here
    // and serve the request to its end.
    TFileRequest(beast::tcp_stream&& stream, beast::flat_buffer&& buffer,
                 http::request_parser<http::empty_body>&& parser, std::string peer, TOmWebSecurityHeaders security)
        : FStream(std::move(stream)), FBuffer(std::move(buffer)), FRequest(parser.get()),
          FLength(parser.content_length() ? std::optional<uint64_t>(*parser.content_length()) : std::nullopt),
          FPeer(ClientOf(parser.get(), peer)), FOptions(Options()), FSecurity(std::move(security))
    {
        // Only an upload's body is read, into the file as it arrives.
        if (FRequest.method() == http::verb::post && !parser.is_done())
            FBody.emplace(std::move(parser));
    }
    ~TFileRequest()
    {
        // Reached when the last handler lets go, also after a cut connection that got no answer.
        // Both calls do nothing for what was already released.
        Discard();
        Answered();
    }

    void Start()
    {
        const auto& request = FRequest;
        FVersion = request.version();
        const std::string target = Text(request.target());
        // Only the path chooses the kind of request; Image gets the whole target and has
        // OmWebFilePath remove the query. Start needs the object to be owned by a shared_ptr
        // already, as sending and reading call shared_from_this.
        const std::string path = target.substr(0, target.find_first_of("?#"));
        const auto method = request.method();
        if (path == webFiles::FilesPath && method == http::verb::post)
            Upload();
        else if (path == webFiles::FilesPath && (method == http::verb::get || method == http::verb::head))
            Download();
        else if (path != webFiles::FilesPath && (method == http::verb::get || method == http::verb::head))
            Image(target);
        else
            Error(http::status::method_not_allowed, "This address takes no such request.");
    }

private:
    const http::request<http::empty_body>& Request() const { return FRequest; }

    template <class TBody>
    // `sent` runs once the answer has gone whole.
    void Send(http::response<TBody>&& response, std::function<void()> sent = nullptr)
    {
        // Released before the write begins, so a client slow to read its answer does not hold one
        // of its address's upload places.
        Answered();
        response.keep_alive(false);
        FSecurity.Apply(response);
        auto message = std::make_shared<http::response<TBody>>(std::move(response));
        message->prepare_payload();
        FStream.expires_after(std::chrono::seconds(webFiles::ReadPauseSeconds));
        // The handler holds both this request and the message, since async_write uses the message
        // until it completes. `sent` is skipped after an error, which keeps a broken download out
        // of the logs.
        http::async_write(FStream, *message,
                          [self = shared_from_this(), message, sent = std::move(sent)](const error_code& error,
                                                                                       std::size_t) {
                              if (!error && sent)
                                  sent();
                              self->LingerClose();
                          });
    }

    // The upload is over once it is answered, though its connection lingers:
    // it no longer counts for its address, nor for the folder.
    void Answered()
    {
        std::lock_guard guard(GLock);
        // The exchanges make a second call harmless: Send calls this, and the destructor does
        // again. An address whose count falls to 0 leaves the map, which would otherwise grow with
        // each new client.
        if (std::exchange(FCounted, false) && --GUploads[FPeer] <= 0)
            GUploads.erase(FPeer);
        GReserved -= std::exchange(FReserved, 0);
    }

    // The answer is out: the rest of a body the client still sends is read
    // and dropped for a while, so that the client, still sending, reads the
    // answer (a close under its feet would lose it).
    void LingerClose()
    {
        error_code ignored;
        // Closes only the sending side: the client sees the end of the answer while its own bytes
        // can still be read.
        FStream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain and not renewed in Drain, so a client that keeps sending
        // cannot hold the connection past this time.
        FStream.expires_after(std::chrono::seconds(webFiles::LingerSeconds));
        Drain();
    }
    void Drain()
    {
        FStream.async_read_some(boost::asio::buffer(FChunk),
                                [self = shared_from_this()](const error_code& error, std::size_t) {
                                    if (error)
                                        self->FStream.close();
                                    else
                                        self->Drain();
                                });
    }

    void Json(http::status status, const std::string& body)
    {
        http::response<http::string_body> response{status, FVersion};
        response.set(http::field::content_type, "application/json");
        response.set(http::field::cache_control, "no-store");
        response.body() = body;
        Send(std::move(response));
    }

    // A refusal, or a failure: what the upload had taken goes at once.
    void Error(http::status status, const std::string& text)
    {
        // Must come before the answer: once the client reads the refusal it may try again, and by
        // then its dialog has to be waiting.
        Discard();
        Json(status, "{\"error\":\"" + OmJsonEscape(text) + "\"}");
    }

    void NotFound(const std::string& reason)
    {
        Refused(FPeer, reason);
        http::response<http::string_body> response{http::status::not_found, FVersion};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "Not Found\n";
        Send(std::move(response));
    }

    // The session named, when its browser is the one asking.
    std::shared_ptr<TOmWebFileSession> Session() const
    {
        auto session = TOmWebFileSession::Find(Text(Request()[webFiles::SessionHeader]));
        // An unknown identifier, an ended session and one that belongs to another address all give
        // null, so the answer does not tell the client which it was.
        return session && session->Client() == FPeer ? session : nullptr;
    }

    // The file's line in the system log and its entry in the access log.
    void Logged(bool upload, const std::string& name, uint64_t bytes) const
    {
        TOmWebFileTransfer transfer;
        transfer.Upload = upload;
        transfer.Name = name;
        transfer.Bytes = bytes;
        transfer.Client = FPeer;
        // FFiles must still be set here. Finish therefore logs before it resets the pointer, and
        // Download leaves it in place until the answer has gone.
        transfer.Local = FFiles->Local();
        transfer.Session = FFiles->Id();
        if (FOptions->Owner)
            transfer.Owner = FOptions->Owner(transfer.Session);
        OmLogInfo(Category, std::string(upload ? webFiles::UploadLog : webFiles::DownloadLog) + "\"" +
                                OmClientText(name) + "\" (" + std::to_string(bytes) + " bytes) for session " +
                                transfer.Session + ", user " +
                                (transfer.Owner.User.empty() ? "-" : OmClientText(transfer.Owner.User)) +
                                ", application " +
                                (transfer.Owner.Application.empty() ? "-" : transfer.Owner.Application) + ", from " +
                                FPeer + ".");
        if (FOptions->Transferred)
            FOptions->Transferred(transfer);
    }

    // --- The user's file to the server ---

    void Upload()
    {
        // The checks run from cheap to costly: folder, dialog, uploads per address, name, size,
        // session limit, folder limit, and only then is a file created. Each refusal returns at
        // once, and Error gives back what the earlier steps took.
        if (FOptions->Files.empty()) {
            Error(http::status::service_unavailable,
                  "The server takes no files: its operator has named no folder for them (Network\\WebFiles).");
            return;
        }
        // Only a dialog of the session's application takes a file: anything
        // else is refused before it costs anything.
        const auto window = PercentDecoded(Text(Request()[webFiles::WindowHeader]));
        const auto session = Session();
        // A first look that reserves nothing; TakeDialog decides later, under the session's lock.
        if (!session || !window || !session->DialogWaits(*window)) {
            Refused(FPeer, ": an upload for no file dialog of its session.");
            Error(http::status::forbidden, "The file was refused: no file dialog of the application waits for it.");
            return;
        }
        {
            std::lock_guard guard(GLock);
            // Compared and raised under one lock, so that two requests arriving together cannot
            // both get the last place. FCounted records that this request has to give its place
            // back.
            int& count = GUploads[FPeer];
            if (count < webFiles::MaxUploadsPerAddress) {
                ++count;
                FCounted = true;
            }
        }
        if (!FCounted) {
            Refused(FPeer, ": more than 4 uploads at once from one address.");
            Error(http::status::too_many_requests, "Too many files are being sent from here at once; try again.");
            return;
        }
        const auto decoded = PercentDecoded(Text(Request()[webFiles::FileNameHeader]));
        FName = decoded ? OmCleanFileName(*decoded) : std::string();
        // A name that cannot be decoded and one with nothing left after cleaning both end here as
        // empty.
        if (FName.empty()) {
            Refused(FPeer, ": an upload with no name a file may have.");
            Error(http::status::bad_request, "The file was refused: its name is not one a file may have.");
            return;
        }
        const auto length = FLength;
        // The size must be known beforehand because the limits reserve it; a chunked body gives
        // none. A missing FBody is accepted only with a length of 0, the empty file.
        if (!length || (!FBody && *length != 0)) {
            Error(http::status::length_required, "The file was refused: its size was not given.");
            return;
        }
        if (*length > FOptions->UploadLimit) {
            Error(http::status::payload_too_large, "The file is larger than the server takes (" +
                                                       std::to_string(FOptions->UploadLimit) + " bytes).");
            return;
        }
        // The session stores the stop function while this request points to the session. A shared
        // pointer in it would close a circle and keep both alive.
        std::weak_ptr<TFileRequest> weak = weak_from_this();
        auto executor = FStream.get_executor();
        // End may run on another thread, so the close is posted to the stream's executor, where
        // the request's own handlers run. The pending read then fails, and BodyRead cleans up.
        const auto taken = session->TakeDialog(*window, *length, FOptions->SessionLimit, [weak, executor] {
            // The session ended: the upload stops where it is.
            boost::asio::post(executor, [weak] {
                if (auto self = weak.lock())
                    self->FStream.socket().close();
            });
        }, FUpload);
        if (taken != TOmWebFileSession::TTake::Taken) {
            const bool full = taken == TOmWebFileSession::TTake::SessionFull;
            Refused(FPeer,
                    full ? ": an upload past the session's limit." : ": an upload for no file dialog of its session.");
            if (full)
                Error(http::status::too_many_requests,
                      "The file was refused: this session has sent as much as the server takes from one (" +
                          std::to_string(FOptions->SessionLimit) + " bytes).");
            else
                Error(http::status::forbidden, "The file was refused: no file dialog of the application waits for it.");
            return;
        }
        // Set only now that the dialog is taken: from here Discard hands it back through Failed,
        // while the refusals above had nothing to return.
        FFiles = session;
        std::error_code failed;
        FFolder = fs::canonical(fs::absolute(FOptions->Files, failed), failed);
        const std::string random = RandomHex(8);
        if (failed || random.empty()) {
            Error(http::status::internal_server_error, "The server's folder for files cannot be used.");
            return;
        }
        bool fits = false;
        {
            // The folder's own size is counted anew: the applications add and
            // remove files in it too.
            const uint64_t held = FolderBytes(FFolder);
            // The folder is measured before the lock, as walking it may be slow; the comparison
            // and the reservation share one lock, so two uploads cannot both claim the same room.
            std::lock_guard guard(GLock);
            // The first test keeps the subtraction from wrapping. With a folder limit of 1000 and
            // a file of 300, the bytes held and reserved may be at most 700.
            fits = *length <= FOptions->FolderLimit && held + GReserved <= FOptions->FolderLimit - *length;
            if (fits) {
                FReserved = *length;
                GReserved += FReserved;
            }
        }
        if (!fits) {
            Refused(FPeer, ": an upload past the folder's limit.");
            Error(http::status::insufficient_storage, "The server's folder for files is full (it holds at most " +
                                                          std::to_string(FOptions->FolderLimit) +
                                                          " bytes): the file was not kept.");
            return;
        }
        FPart = FFolder / (PartPrefix + random);
        // The random part keeps two uploads of the same name apart. Both paths lie in one folder,
        // so that the rename in Finish replaces a name and copies no data.
        FFinal = FFolder / (random + "-" + FName);
        // O_EXCL makes the open fail if the name exists, even as a link, instead of writing into
        // something else. Mode 0600 lets no other user read the file.
        FFile = ::open(FPart.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (FFile < 0) {
            // This request created no file, so Discard must not remove what may stand under that
            // name.
            FPart.clear();
            if (errno == ENOSPC || errno == EDQUOT)
                Failed(errno);
            else
                Error(http::status::internal_server_error, "The server's folder for files cannot be written.");
            return;
        }
        // An empty upload has no body to read; its empty file goes straight to Finish.
        if (!FBody) {
            Finish();
            return;
        }
        // Replaces the limit the parser came with; Beast's default for a request is 1 MB, which
        // would stop larger uploads.
        FBody->body_limit(FOptions->UploadLimit);
        ReadBody();
    }

    void ReadBody()
    {
        auto& body = FBody->get().body();
        body.data = FChunk;
        body.size = sizeof FChunk;
        // Renewed for each piece of up to 64 KiB, so it bounds how long one piece may take and not
        // the whole upload.
        FStream.expires_after(std::chrono::seconds(webFiles::ReadPauseSeconds));
        http::async_read(FStream, FBuffer, *FBody, [self = shared_from_this()](const error_code& error, std::size_t) {
            self->BodyRead(error);
        });
    }

    void BodyRead(error_code error)
    {
        // The parser lowers `size` by what it fills in: with 65000 of 65536 left, 536 bytes came
        // in.
        const std::size_t got = sizeof FChunk - FBody->get().body().size;
        // buffer_body reports a full buffer this way. It means that more is to come, not that the
        // reading failed.
        if (error == http::error::need_buffer)
            error = {};
        // A write that failed drops the file at once; the rest of the body is
        // read and dropped, so that the sender, still sending, reads the
        // answer.
        if (!error && FWriteError == 0 && (FWriteError = WriteAll(got)) != 0)
            Discard();
        if (error) {
            // Cut off half-way (or its session ended): nothing of it is
            // kept, and no one may be left to answer.
            Refused(FPeer, ": an upload cut off before its end.");
            // No answer is sent on this path, so Send does not release the address's place and the
            // reserved bytes; the destructor does, once this handler has gone.
            Discard();
            FStream.close();
            return;
        }
        // After a failed write this goes on as well: FWriteError stays set, further pieces are not
        // written, and the failure is answered once the body is complete.
        if (!FBody->is_done()) {
            ReadBody();
            return;
        }
        if (FWriteError != 0) {
            Failed(FWriteError);
            return;
        }
        Finish();
    }

    // The whole file is written: on disk, under its name, and answered.
    void Finish()
    {
        // Flushed before the rename, so that after a crash the final name does not stand for data
        // that had not reached the disk.
        if (::fsync(FFile) != 0) {
            Failed(errno);
            return;
        }
        // The result matters: some file systems report a failed write only at the close. FFile is
        // cleared whatever the result, so Discard does not close the number again.
        const int closed = ::close(FFile);
        FFile = -1;
        std::error_code renamed;
        // The rename is tried only after a good close; the comma then yields its error code as the
        // condition. On failure FPart is still set, and Discard removes the file.
        if (closed != 0 || (fs::rename(FPart, FFinal, renamed), renamed)) {
            Failed(closed != 0 ? errno : renamed.value());
            return;
        }
        // The file now has its final name, out of Discard's reach; until Stored accepts it, this
        // method has to remove it itself.
        FPart.clear();
        const uint64_t bytes = *FLength;
        // Called after the rename, since from then on the session may remove the file by this
        // path. The length given equals the bytes received, because the parser has read the body
        // to its end.
        if (!FFiles->Stored(FUpload, FFinal.string(), bytes)) {
            // Its dialog went meanwhile: no one takes the file.
            std::error_code ignored;
            fs::remove(FFinal, ignored);
            FFiles.reset();
            Error(http::status::gone, "The file was not kept: the application's file dialog closed before it arrived.");
            return;
        }
        Logged(true, FName, bytes);
        // Must come before this object is destroyed: Discard would otherwise report the finished
        // upload as failed, which finds the dialog by its number, marks it as waiting again and
        // subtracts its length a second time.
        FFiles.reset();
        // The page sends this path back as its answer to the dialog, where Answered compares it
        // with the stored one, so it must be the same text.
        Json(http::status::ok, "{\"file\":\"" + OmJsonEscape(FFinal.string()) + "\"}");
    }

    // Answers 0, or the error that stopped the write.
    int WriteAll(std::size_t size)
    {
        const char* at = FChunk;
        // A write may take only part of the data, so it goes on from where it stopped. A signal is
        // no failure and the write is repeated; a result of 0 counts as a full disk, which keeps
        // the loop from running forever.
        while (size > 0) {
            const ssize_t written = ::write(FFile, at, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : ENOSPC;
            at += written;
            size -= static_cast<std::size_t>(written);
        }
        return 0;
    }

    void Failed(int error)
    {
        // The error comes in as a value because the calls in here may change errno. Error discards
        // once more, which does nothing.
        Discard();
        if (error == ENOSPC || error == EDQUOT) {
            Refused(FPeer, ": an upload with the disk full.");
            Error(http::status::insufficient_storage, "The server's disk is full: the file was not kept.");
        } else {
            Error(http::status::internal_server_error, "The server could not store the file: it was not kept.");
        }
    }

    // The partial file goes, whatever ended the upload, and its dialog waits
    // for the page's answer again.
    void Discard()
    {
        // Each part is reset as it is released, so this may be called at any stage and repeatedly.
        if (FFile >= 0) {
            ::close(FFile);
            FFile = -1;
        }
        if (!FPart.empty()) {
            std::error_code ignored;
            fs::remove(FPart, ignored);
            FPart.clear();
        }
        if (FFiles) {
            // For a download the number is 0, and Failed ignores it.
            FFiles->Failed(FUpload);
            FFiles.reset();
        }
    }

    // --- A file of the folder to the browser ---

    void Download()
    {
        if (FOptions->Files.empty()) {
            Error(http::status::service_unavailable,
                  "The server sends no files: its operator has named no folder for them (Network\\WebFiles).");
            return;
        }
        // Only a file the application offered to this session, once: a name
        // alone, or another session's, reaches nothing.
        const auto name = PercentDecoded(Text(Request()[webFiles::FileHeader]));
        FFiles = Session();
        // A GET takes the offer, a HEAD only looks at it. The offer is taken before the file is
        // looked up, so a GET uses it up even if a later step refuses. The name is compared as the
        // application gave it, before any slash is changed.
        if (!FFiles || !name || !FFiles->Offered(*name, Request().method() == http::verb::get)) {
            FFiles.reset();
            Refused(FPeer, ": a download of a file not offered to its session: " + OmClientText(name ? *name : ""));
            Error(http::status::not_found, "The file is not offered to this session.");
            return;
        }
        std::error_code failed;
        const fs::path folder = fs::canonical(fs::absolute(FOptions->Files, failed), failed);
        fs::path file;
        // A NUL is refused because the system's calls end a path there, and would look at another
        // file than the one named.
        if (!failed && !name->empty() && name->find('\0') == std::string::npos) {
            std::string given = *name;
            for (char& c : given)
                if (c == '\\')
                    c = '/';
            const fs::path asked(given);
            // A relative name starts at the folder. canonical resolves links and ".." and fails if
            // the file does not exist, so Inside judges where the file really lies.
            file = fs::canonical(asked.is_absolute() ? asked : folder / asked, failed);
        }
        struct stat status{};
        if (failed || file.empty() || !Inside(file, folder) || ::stat(file.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode) || file.filename().string().rfind(PartPrefix, 0) == 0) {
            Refused(FPeer, ": a file outside the folder for files: " + OmClientText(*name));
            Error(http::status::not_found, "The file is not in the server's folder for files.");
            return;
        }
        http::file_body::value_type body;
        error_code opened;
        body.open(file.c_str(), beast::file_mode::scan, opened);
        if (opened) {
            Error(http::status::not_found, "The file is not in the server's folder for files.");
            return;
        }
        const std::string shown = OmCleanFileName(file.filename().string());
        std::string ascii;
        // The plain form of the name must stay within ASCII and not break the quotes: "año%.txt"
        // gives "a__o_.txt", as ñ takes two bytes. The encoded form beside it carries the real
        // name.
        for (unsigned char c : shown)
            ascii += (c < 0x80 && c != '"' && c != '\\' && c != '%') ? static_cast<char>(c) : '_';
        http::response<http::file_body> response{std::piecewise_construct, std::make_tuple(std::move(body)),
                                                 std::make_tuple(http::status::ok, Request().version())};
        response.set(http::field::content_type, "application/octet-stream");
        response.set(http::field::content_disposition,
                     "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + PercentEncoded(shown));
        response.set(http::field::cache_control, "no-store");
        if (Request().method() == http::verb::head) {
            http::response<http::empty_body> head{http::status::ok, Request().version()};
            for (const auto& field : response)
                head.set(field.name_string(), field.value());
            head.content_length(response.body().size());
            Send(std::move(head));
            return;
        }
        // Read now, because the response is moved away in the next statement and the log needs the
        // size afterwards.
        const uint64_t size = response.body().size();
        Send(std::move(response),
             [self = shared_from_this(), shown, size] { self->Logged(false, shown, size); });
    }

    // --- An application's image ---

    void Image(const std::string& target)
    {
        const auto relative = OmWebFilePath(target);
        // Without the leading slash, as OmWebFilePath answers a path without one.
        const std::string prefix = webFiles::ImagesPrefix + 1;  // "images/"
        if (!relative || relative->compare(0, prefix.size(), prefix) != 0) {
            NotFound(": an image name that leaves its folder: " + OmClientText(target));
            return;
        }
        // "images/shop/a/b.png" leaves "shop/a/b.png": "shop" names the application and "a/b.png"
        // the file, which may lie in a subfolder. Without a second slash both stay empty and the
        // request is refused.
        const std::string rest = relative->substr(prefix.size());
        const auto slash = rest.find('/');
        const std::string folderName =
            slash == std::string::npos ? std::string() : OmWebImageFolder(FOptions->Images, rest.substr(0, slash));
        const std::string name = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        // Null for an extension that is not in the list, so other files in an application's folder
        // are not sent.
        const char* type = OmWebImageType(name);
        if (folderName.empty() || name.empty() || type == nullptr) {
            NotFound(": not an application's image: " + OmClientText(target));
            return;
        }
        std::error_code failed;
        const fs::path folder = fs::canonical(fs::absolute(folderName, failed), failed);
        // Resolved before it is compared, so that a link within the folder cannot lead to a file
        // outside it.
        const fs::path file = failed ? fs::path() : fs::canonical(folder / name, failed);
        struct stat status{};
        if (failed || !Inside(file, folder) || ::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            // A missing image is the application's mistake, a link outside a
            // probe: both are named once in a while.
            NotFound(": an image that is not in its application's folder: " + OmClientText(target));
            return;
        }
        char tag[64];
        // Size and modification time in hex, with the quotes that an ETag needs: 255 bytes changed
        // exactly 1 second after the epoch give "ff-3b9aca00". A change to either makes the
        // browser's copy stale.
        std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(status.st_size),
                      static_cast<unsigned long long>(status.st_mtim.tv_sec) * 1000000000ull +
                          static_cast<unsigned long long>(status.st_mtim.tv_nsec));
        // Only an exact match of the single tag gives a 304; a list of tags or a weak one gets the
        // full answer. "no-cache" lets the browser keep the image but makes it ask again before
        // each use.
        if (Request()[http::field::if_none_match] == tag) {
            http::response<http::empty_body> response{http::status::not_modified, Request().version()};
            response.set(http::field::etag, tag);
            response.set(http::field::cache_control, "no-cache");
            Send(std::move(response));
            return;
        }
        http::file_body::value_type body;
        error_code opened;
        body.open(file.c_str(), beast::file_mode::scan, opened);
        if (opened) {
            NotFound(": an image that cannot be read: " + OmClientText(target));
            return;
        }
        if (Request().method() == http::verb::head) {
            http::response<http::empty_body> response{http::status::ok, Request().version()};
            response.set(http::field::content_type, type);
            response.set(http::field::etag, tag);
            response.set(http::field::cache_control, "no-cache");
            response.content_length(body.size());
            Send(std::move(response));
            return;
        }
        http::response<http::file_body> response{std::piecewise_construct, std::make_tuple(std::move(body)),
                                                 std::make_tuple(http::status::ok, Request().version())};
        response.set(http::field::content_type, type);
        response.set(http::field::etag, tag);
        response.set(http::field::cache_control, "no-cache");
        Send(std::move(response));
    }

    beast::tcp_stream FStream;
    beast::flat_buffer FBuffer;
    // A copy, as the parser it came from is moved into FBody when an upload has a body.
    const http::request<http::empty_body> FRequest;
    const std::optional<uint64_t> FLength;
    // Set only for a POST whose body is still to be read; it continues from the parser that read
    // the header.
    std::optional<http::request_parser<http::buffer_body>> FBody;
    const std::string FPeer;
    const std::shared_ptr<const TOmWebFilesOptions> FOptions;
    const TOmWebSecurityHeaders FSecurity;
    // The session the request is for, while it takes a dialog of it or
    // reads an offer; the upload's number among its dialogs.
    std::shared_ptr<TOmWebFileSession> FFiles;
    uint64_t FUpload = 0;
    bool FCounted = false;
    uint64_t FReserved = 0;
    std::string FName;
    unsigned FVersion = 11;
    fs::path FFolder;
    fs::path FPart;
    fs::path FFinal;
    int FFile = -1;
    // The first error of a write, kept while the rest of the body is read; 0 while all went well.
    int FWriteError = 0;
    // Holds the pieces of an upload and later the bytes that Drain drops; the two do not overlap,
    // as draining starts after the answer.
    char FChunk[64 * 1024];
};

}  // namespace

void OmConfigureWebFiles(TOmWebFilesOptions options)
{
    // Built before the lock is taken. Requests already running keep the options they started with.
    auto made = std::make_shared<const TOmWebFilesOptions>(std::move(options));
    std::lock_guard guard(GLock);
    GOptions = std::move(made);
}

std::vector<std::string> OmWebImageOrigins() { return Options()->ImageOrigins; }

std::string OmWebFilesSettingsJson()
{
    const auto options = Options();
    // A fragment that begins with a comma, so it has to follow another member of an object.
    // Origins a and b, with no folder set, give ,"imageOrigins":["a","b"],"uploadLimit":0.
    std::string json = ",\"imageOrigins\":[";
    for (std::size_t i = 0; i < options->ImageOrigins.size(); ++i)
        json += (i ? ",\"" : "\"") + OmJsonEscape(options->ImageOrigins[i]) + "\"";
    // Without a folder the limit is given as 0, matching Upload, which then refuses whatever is
    // sent.
    json += "],\"uploadLimit\":" + std::to_string(options->Files.empty() ? 0 : options->UploadLimit);
    return json;
}

bool OmWebFilesTakes(std::string_view path)
{
    // The files' address must match whole, so the path has to come without its query; for images
    // the beginning is enough. The 1 taken off is the array's closing NUL.
    return path == webFiles::FilesPath || path.substr(0, sizeof webFiles::ImagesPrefix - 1) == webFiles::ImagesPrefix;
}

void OmWebFilesAnswer(beast::tcp_stream&& stream, beast::flat_buffer&& buffer,
                      http::request_parser<http::empty_body>&& parser, std::string peer,
                      const TOmWebSecurityHeaders& security)
{
    // The pointer made here is temporary: after Start returns, only the handlers it left pending
    // hold the request.
    std::make_shared<TFileRequest>(std::move(stream), std::move(buffer), std::move(parser), std::move(peer), security)
        ->Start();
}

void TOmWebSecurityHeaders::Apply(http::fields& fields) const
{
    // set replaces a field of the same name, so these values win over what an answer had before.
    // X-Frame-Options is optional because SAMEORIGIN cannot name further origins, as the policy
    // can.
    fields.set("Content-Security-Policy", Policy);
    if (FrameOptions)
        fields.set("X-Frame-Options", "SAMEORIGIN");
    fields.set("X-Content-Type-Options", "nosniff");
    fields.set("Referrer-Policy", "no-referrer");
}

std::string OmCleanFileName(std::string_view name)
{
    // Either kind of slash ends a folder, whatever system the browser runs on: "C:\docs\a<b>.txt"
    // becomes "a<b>.txt", and then "ab.txt" once the signs below are dropped.
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string clean;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            continue;
        if (std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            continue;
        clean += static_cast<char>(c);
    }
    const auto trim = [&] {
        while (!clean.empty() && (clean.back() == '.' || clean.back() == ' '))
            clean.pop_back();
    };
    // Leading dots go so that the name is neither hidden nor a step such as "..", which ends up
    // empty. An empty result means that no usable name was left, and the caller has to refuse it.
    std::size_t lead = 0;
    while (lead < clean.size() && (clean[lead] == '.' || clean[lead] == ' '))
        ++lead;
    clean.erase(0, lead);
    if (clean.size() > webFiles::MaxNameBytes) {
        std::size_t cut = webFiles::MaxNameBytes;
        // Not inside a UTF-8 sequence: back to the byte that starts one.
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80)
            --cut;
        clean.resize(cut);
    }
    // Comes after the cut, which may have left a dot or a blank at the end.
    trim();
    return clean;
}

const char* OmWebImageType(std::string_view name)
{
    // Only the last extension counts, in any case: "a.PNG" gives "png". A name without a dot, or
    // one that ends in a dot, has no type.
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return nullptr;
    std::string extension;
    for (char c : name.substr(dot + 1))
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // No SVG: opened as a page of its own it would run its script here.
    static const std::map<std::string, const char*, std::less<>> Types = {
        {"gif", "image/gif"}, {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
        {"bmp", "image/bmp"}, {"ico", "image/x-icon"}, {"webp", "image/webp"},
    };
    const auto found = Types.find(extension);
    return found == Types.end() ? nullptr : found->second;
}

std::string OmWebImageFolder(std::string_view pattern, std::string_view application)
{
    // The application's name comes from the request's address and has to stay a single step of the
    // path, so dots alone, slashes and control characters give an empty folder, which Image
    // refuses.
    if (application.empty() || application == "." || application == "..")
        return {};
    for (unsigned char c : application)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return {};
    std::string folder(pattern);
    const std::string_view mark = webFiles::ApplicationMark;
    // The search goes on behind the inserted name. A name that itself contains the mark would
    // otherwise be replaced again without end.
    for (auto at = folder.find(mark); at != std::string::npos; at = folder.find(mark, at + application.size()))
        folder.replace(at, mark.size(), application);
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    return folder;
}
