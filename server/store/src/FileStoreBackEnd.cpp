// The file store: one file a session under the store's folder, which this
// server holds alone (its lock), so that what the folder holds is known from
// the start on, and a claim is a mark in that knowledge.
#include "om/FileStoreBackEnd.h"

#include "om/AttributeMap.h"
#include "om/Configuration.h"
#include "om/Figures.h"
#include "om/ParkedSessionFile.h"
#include "om/SystemLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr char Category[] = "SessionStore";

// Servers before this one kept the store in the server's own folder, by the
// names as they were: the files that are whole parked sessions and lie where
// that layout put them move into the store, so their users still find them.
void MoveFirstLayout(TOmBinaryFileStream* files)
{
    // Looks in the folder the server runs in, which is why the paths compared below begin with
    // "./".
    for (const std::string& path : OmListStoreFiles(".")) {
        TOmParkedSession parked;
        std::string problem;
        // Files that carry a store's identity are passed over, and the names inside the file must
        // give its very path: a session of user anna and application Calc has to lie under
        // ./anna/Calc/. A file copied elsewhere stays where it is.
        if (!OmOpenParkedSession(path, parked, problem) || !parked.StoreId.empty() ||
            path != "./" + parked.UserName + "/" + parked.AppName + "/" + OmSessionStoreFileName)
            continue;
        TOmAttributeMap names;
        names.SetText(OmAttrUserName, parked.UserName);
        names.SetText(OmAttrAppName, parked.AppName);
        // Also makes the two folders, which must be there before the rename. When the rename fails
        // the file stays in its old place.
        const std::string moved = files->GetStorePath(names);
        if (!moved.empty() && std::rename(path.c_str(), moved.c_str()) == 0) {
            ::chmod(moved.c_str(), 0600);
            OmLogInfo(Category, "The parked session in " + path + " moves into the session store (" + moved + ").");
        }
    }
}

}  // namespace

// Builds FIndex, which later answers every claim without a look at the folder. `files` must be
// open already, as its identity is compared with each file's. Files that cannot be used are
// logged, counted as failures and left on the disk, out of the index.
TOmFileStoreBackEnd::TOmFileStoreBackEnd(TOmBinaryFileStream* files, int64_t parkedBeforeMs, std::size_t limit)
    : FFiles(files)
{
    // Moved before the folder is listed below, so that these sessions are read in the same pass.
    // With a folder named in the settings nothing is moved.
    if (OmGetConfigValue("BinaryFileStream", "Directory", "").empty())
        MoveFirstLayout(files);
    std::vector<std::string> links;
    std::size_t expired = 0;
    for (const std::string& path : OmListStoreFiles(files->GetDirectory(), &links)) {
        TOmParkedSession parked;
        std::string problem;
        if (!OmOpenParkedSession(path, parked, problem, limit)) {
            OmLogWarning(Category, "The session store's file " + path +
                                       " is not a parked session the server can resume (" + problem +
                                       "): it is left as it is.");
            OmFigure(TOmFigure::StoreFailures).Add();
            continue;
        }
        // The names inside the file must lead back to its own path. Otherwise a file copied into
        // another user's folder would be indexed under a path that Put and GetStorePath do not use
        // for that session.
        if (files->StorePathOf(parked.UserName, parked.AppName) != path) {
            OmLogWarning(Category, "The session store's file " + path +
                                       " holds another user's or application's session: it is left as it is.");
            OmFigure(TOmFigure::StoreFailures).Add();
            continue;
        }
        // A file without an identity is accepted: those that MoveFirstLayout brings in have none.
        if (!parked.StoreId.empty() && parked.StoreId != files->GetStoreId()) {
            OmLogWarning(Category, "The session store's file " + path +
                                       " was written by another server's store: it is left as it is.");
            OmFigure(TOmFigure::StoreFailures).Add();
            continue;
        }
        const TOmStoreKey key{parked.UserName, parked.AppName};
        // A park exactly at the limit stays; an older one goes. It is told before its file is
        // removed.
        if (parked.ParkedAtMs < parkedBeforeMs) {
            OmSayExpired({key, parked.ParkedAtMs, path});
            RemoveFile(path);
            ++expired;
            continue;
        }
        // The empty last field marks the session as free. Claims live in memory alone, so one that
        // was neither finished nor released when the server ended is free again after a start.
        FIndex[key] = {parked.ParkedAtMs, path, ""};
    }
    for (const std::string& link : links)
        OmLogWarning(Category, "The session store holds a link, " + link +
                                   ", which the server does not follow: it is left as it is.");
    if (!FIndex.empty())
        OmLogInfo(Category, std::to_string(FIndex.size()) + " parked sessions read from the session store (" +
                                files->GetDirectory() + "): each is resumed when its user returns.");
}

std::string TOmFileStoreBackEnd::Name() const
{
    return FFiles->GetDirectory();
}

std::string TOmFileStoreBackEnd::Id()
{
    return FFiles->GetStoreId();
}

// Has nothing to ask, as there is no connection to lose. A disk or folder that fails shows in the
// call that meets it.
void TOmFileStoreBackEnd::Check(int, TOmStoreDeadline) {}

// Looks at the index, writes the file without holding FLock, then enters the park, so a slow disk
// does not hold up other sessions. The index changes after the write has succeeded: a failed one
// throws and leaves the earlier entry. This relies on the calls of one session coming one after
// another.
bool TOmFileStoreBackEnd::Put(int, const TOmStoreKey& key, int64_t parkedAtMs, const std::string& bytes,
                              TOmStoreDeadline)
{
    {
        std::lock_guard guard(FLock);
        const auto found = FIndex.find(key);
        // The same time counts as held already, so a park handed over twice is written once: with
        // 2000 in the index, 2000 and 1999 return false and 2001 is written.
        if (found != FIndex.end() && found->second.ParkedAtMs >= parkedAtMs)
            return false;
    }
    TOmAttributeMap names;
    names.SetText(OmAttrUserName, key.User);
    names.SetText(OmAttrAppName, key.App);
    std::string problem;
    {
        // No folder goes while a file is written into it.
        std::shared_lock folders(FFolders);
        // Cleared so that the message can tell a system error from a name that gives no path,
        // which sets no errno.
        errno = 0;
        const std::string path = FFiles->GetStorePath(names);
        if (path.empty()) {
            problem = std::string("its folder in the store cannot be made (") +
                      (errno != 0 ? std::strerror(errno) : "a name the store cannot hold") + ")";
        } else if (OmWriteStoreFile(path, bytes, problem)) {
            // FLock is taken here while FFolders is held. No other method may wait for FFolders
            // while it holds FLock, or the two could block each other for good; that is why
            // RemoveFile is called after FLock is let go.
            std::lock_guard guard(FLock);
            // A newer park of the session replaces a claim of an older one.
            FIndex[key] = {parkedAtMs, path, ""};
            return true;
        }
    }
    throw std::runtime_error(problem);
}

// Marks the entry under the lock and reads the file after it, so a large session does not hold up
// the others. The mark keeps Drop and Expire from taking the file meanwhile. `token` must not be
// empty, as an empty mark means free.
std::optional<TOmClaimed> TOmFileStoreBackEnd::Claim(int, const TOmStoreKey& key, int64_t knownParkedAtMs,
                                                     const std::string& token, std::size_t limit, TOmStoreDeadline)
{
    TOmClaimed claimed;
    {
        std::lock_guard guard(FLock);
        const auto found = FIndex.find(key);
        if (found == FIndex.end() || !found->second.Claim.empty())
            return std::nullopt;
        found->second.Claim = token;
        claimed = {key, found->second.ParkedAtMs, token, nullptr, "", found->second.Path};
    }
    // For the park the claimer knows already, both Bytes and Problem stay empty. When the file
    // cannot be read, Problem says why and the claim still stands until it is finished or
    // released.
    if (claimed.ParkedAtMs != knownParkedAtMs) {
        auto bytes = std::make_shared<std::string>();
        if (OmReadStoreFile(claimed.Where, limit, *bytes, claimed.Problem))
            claimed.Bytes = std::move(bytes);
    }
    return claimed;
}

void TOmFileStoreBackEnd::Finish(int, const TOmClaimed& claimed, TOmStoreDeadline)
{
    std::string path;
    {
        std::lock_guard guard(FLock);
        const auto found = FIndex.find(claimed.Key);
        // A newer Put clears the mark, so a claim of the older park no longer matches and the
        // newer park stays.
        if (found == FIndex.end() || found->second.Claim != claimed.Token)
            return;
        path = found->second.Path;
        // Out of the index first, so that no claim can find a session whose file is about to go.
        FIndex.erase(found);
    }
    RemoveFile(path);
}

void TOmFileStoreBackEnd::Release(int, const TOmClaimed& claimed, TOmStoreDeadline)
{
    std::lock_guard guard(FLock);
    const auto found = FIndex.find(claimed.Key);
    // The same test as in Finish: a late release cannot free a claim that someone else has taken
    // since. The file was never touched, so the next claim finds it whole.
    if (found != FIndex.end() && found->second.Claim == claimed.Token)
        found->second.Claim.clear();
}

void TOmFileStoreBackEnd::Drop(int, const TOmStoreKey& key, int64_t parkedAtMs, TOmStoreDeadline)
{
    std::string path;
    {
        std::lock_guard guard(FLock);
        const auto found = FIndex.find(key);
        // The time must match exactly, so a newer park that has replaced this one is kept; a
        // claimed one is left to its claimer.
        if (found == FIndex.end() || found->second.ParkedAtMs != parkedAtMs || !found->second.Claim.empty())
            return;
        path = found->second.Path;
        FIndex.erase(found);
    }
    RemoveFile(path);
}

// Goes through the index in its own order, not oldest first, and stops at `most`: with five old
// parks and `most` 2, two go now and the others wait for later calls.
std::vector<TOmExpired> TOmFileStoreBackEnd::Expire(int, int64_t parkedBeforeMs, std::size_t most, TOmStoreDeadline)
{
    std::vector<TOmExpired> expired;
    {
        std::lock_guard guard(FLock);
        for (auto entry = FIndex.begin(); entry != FIndex.end() && expired.size() < most;) {
            if (entry->second.ParkedAtMs < parkedBeforeMs && entry->second.Claim.empty()) {
                expired.push_back({entry->first, entry->second.ParkedAtMs, entry->second.Path});
                // erase hands back the next entry; stepping on from the erased one would not be
                // valid.
                entry = FIndex.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    // The files go after FLock is released, as RemoveFile may have to wait for writers.
    for (const TOmExpired& each : expired)
        RemoveFile(each.Where);
    return expired;
}

std::map<std::string, std::size_t> TOmFileStoreBackEnd::CountByApplication()
{
    std::lock_guard guard(FLock);
    std::map<std::string, std::size_t> counts;
    // Claimed sessions count too, as they stay in the index until they are finished.
    for (const auto& [key, entry] : FIndex)
        ++counts[key.App];
    return counts;
}

bool TOmFileStoreBackEnd::Holds(const TOmStoreKey& key)
{
    std::lock_guard guard(FLock);
    // True for a claimed session as well, so this does not tell whether a claim would succeed.
    return FIndex.count(key) != 0;
}

void TOmFileStoreBackEnd::RemoveFile(const std::string& path)
{
    // Waits until no Put is writing. Put makes the folders before the file, and in between they
    // are empty, so rmdir could take them away from under it.
    std::unique_lock folders(FFolders);
    std::remove(path.c_str());
    // The session's folder, then its user's, when nothing else is left in them.
    const fs::path application = fs::path(path).parent_path();
    // rmdir removes empty folders alone. If the application's folder still holds something, its
    // user's cannot be empty either and is not tried; a user with a second application keeps the
    // upper folder.
    if (::rmdir(application.c_str()) == 0)
        ::rmdir(application.parent_path().c_str());
}
