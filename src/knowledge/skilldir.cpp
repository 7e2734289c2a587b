#include "knowledge/skilldir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "apiwire/decode.h"
#include "base/format.h"
#include "knowledge/digest.h"
#include "platform/atomic_file.h"

namespace tovi::knowledge {
namespace {

using platform::entryKind;
using platform::fileHandle;
using kind = fsError::kind;

// The deepest directory a path of a set can name, so that every set the
// path rules accept reads back; anything deeper was not written by a sync.
constexpr int kDirDepthLimit = static_cast<int>(content::kMaxPathSegments);

std::string join(std::string_view a, std::string_view b) {
  if (a.empty() || a == ".") return std::string(b);
  return std::string(a) + "/" + std::string(b);
}

std::unexpected<fsError> fault(kind k, std::string text) { return std::unexpected(fsError{k, std::move(text)}); }
std::unexpected<fsError> fault(const platform::sysError& e) { return std::unexpected(fsError::of(e)); }
std::unexpected<fsError> tempDirChanged() { return fault(kind::tempDirChanged, std::string(kTempDirChangedText)); }

fsResult<std::string> suffix() {
  auto s = platform::randomSuffix();
  if (!s) return fault(s.error());
  return *s;
}

struct walkState {
  std::vector<content::File> files;
  std::size_t bytes = 0;
};

bool walk(const fileHandle& dir, const std::string& prefix, walkState& st, int depth) {
  if (depth > kDirDepthLimit) return false;
  auto entries = platform::entriesOf(dir.fd(), dir.path(), true);
  if (!entries) return false;
  for (const auto& e : *entries) {
    const std::string rel = prefix.empty() ? e.name : prefix + "/" + e.name;
    if (e.st.kind == entryKind::directory) {
      auto sub = platform::openDirIn(dir, e.name);
      if (!sub || !walk(*sub, rel, st, depth + 1)) return false;
      continue;
    }
    if (rel == kMarkerName) continue;
    if (e.st.kind != entryKind::regular) return false;
    if (st.files.size() >= kDirFilesLimit) return false;
    auto f = platform::readEntry(dir, e, kDirBytesLimit - st.bytes);
    if (!f) return false;
    st.bytes += f->data.size();
    st.files.push_back(content::File{rel, f->exec, std::move(f->data)});
  }
  return true;
}

// Same paths with the same bytes; Exec is not compared.
bool sameSet(const std::vector<content::File>& want, const std::vector<content::File>& got) {
  if (want.size() != got.size()) return false;
  std::map<std::string_view, std::string_view> byPath;
  for (const auto& f : want) byPath.emplace(f.Path, f.Data);
  for (const auto& f : got) {
    auto it = byPath.find(f.Path);
    if (it == byPath.end() || it->second != f.Data) return false;
  }
  return true;
}

std::string parentOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string_view baseOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The directories of a tree being written, each made and opened once and
// kept open, so that a file is created through its own directory's handle
// instead of a walk from the top for every file.
class treeWriter {
 public:
  explicit treeWriter(fileHandle top) { open_.emplace(std::string(), std::move(top)); }

  // The handle of the directory rel ("" for the top), made with its
  // missing parents (bits 0755); one that exists must be a directory.
  platform::sysResult<const fileHandle*> dir(const std::string& rel) {
    if (auto it = open_.find(rel); it != open_.end()) return &it->second;
    auto parent = dir(parentOf(rel));
    if (!parent) return std::unexpected(parent.error());
    const std::string name(baseOf(rel));
    auto made = platform::mkdirIn(**parent, name, 0755);
    if (!made && !platform::isExists(made.error())) return std::unexpected(made.error());
    auto opened = platform::openDirIn(**parent, name);
    if (!opened) return std::unexpected(made ? opened.error() : made.error());
    return &open_.emplace(rel, std::move(*opened)).first->second;
  }

  platform::sysResult<void> write(const content::File& f) {
    auto d = dir(parentOf(f.Path));
    if (!d) return std::unexpected(d.error());
    return platform::writeNew(**d, baseOf(f.Path), f.Data, f.Exec ? 0755 : 0644);
  }

 private:
  std::map<std::string, fileHandle, std::less<>> open_;
};

// The files of an open directory, as dirFiles gives them.
std::optional<std::vector<content::File>> filesIn(const fileHandle& dir) {
  walkState st;
  if (!walk(dir, "", st, 0)) return std::nullopt;
  return std::move(st.files);
}

std::optional<std::string> digestOf(const std::optional<std::vector<content::File>>& files) {
  if (!files) return std::nullopt;
  auto d = Digest(*files);
  if (!d) return std::nullopt;
  return *d;
}

// Removes a directory of this process's making when the write fails.
class tempTree {
 public:
  tempTree(const fileHandle& root, std::string path) : root_(root), path_(std::move(path)) {}
  ~tempTree() {
    if (!path_.empty()) (void)platform::removeTreeIn(root_, path_);
  }
  tempTree(const tempTree&) = delete;
  tempTree& operator=(const tempTree&) = delete;
  void disarm() { path_.clear(); }

 private:
  const fileHandle& root_;
  std::string path_;
};

fsResult<void> step(const stepHook& hook, std::string_view name) {
  if (hook) return hook(name);
  return {};
}

// Removes a copy with everything in it, its marker last: a removal cut
// short leaves a directory that the next clean-up still knows as ours.
platform::sysResult<void> removeCopy(const fileHandle& root, std::string_view path) {
  auto entries = platform::listIn(root, path, true);
  if (!entries)
    return platform::isNotFound(entries.error()) ? platform::sysResult<void>() : std::unexpected(entries.error());
  for (const auto& e : *entries) {
    if (e.name == kMarkerName) continue;
    if (auto r = platform::removeTreeIn(root, join(path, e.name)); !r && !platform::isNotFound(r.error())) return r;
  }
  return platform::removeTreeIn(root, path);
}

// The skill an old copy was set aside for in a swap (".tovi-old-" N "-"
// suffix); empty for other leftovers.
std::string swappedOutSkill(std::string_view entry) {
  if (!entry.starts_with(kOldPrefix)) return {};
  std::string_view rest = entry.substr(kOldPrefix.size());
  constexpr std::size_t kSuffix = 13;  // "-" and 12 hexadecimal digits
  if (rest.size() <= kSuffix || rest[rest.size() - kSuffix] != '-') return {};
  rest.remove_suffix(kSuffix);
  return content::validSkillName(rest) ? std::string(rest) : std::string();
}

// Whether a copy holds exactly the files its marker describes.
bool isComplete(const fileHandle& root, std::string_view path) {
  auto text = platform::readRegularIn(root, join(path, kMarkerName), kMarkerLimit);
  if (!text) return false;
  auto m = decodeMarker(text->data);
  if (!m || m->local.empty()) return false;
  auto local = dirDigest(root, path);
  return local && *local == m->local;
}

// A swap cut short between its two renames leaves the old copy aside and
// the skill missing: the whole old copy goes back in place.
bool restoredOldCopy(const fileHandle& root, const std::string& dir, const std::string& entry) {
  const std::string skill = swappedOutSkill(entry);
  if (skill.empty()) return false;
  const std::string dest = join(dir, skill);
  auto st = platform::statIn(root, dest);
  if (st || !platform::isNotFound(st.error())) return false;
  if (!isComplete(root, join(dir, entry))) return false;
  return static_cast<bool>(platform::renameIn(root, join(dir, entry), dest, true));
}

}  // namespace

fsError fsError::of(const platform::sysError& e) {
  kind k = kind::other;
  if (platform::isNotFound(e)) k = kind::notFound;
  if (platform::isExists(e)) k = kind::exists;
  return fsError{k, e.text};
}

std::string encodeMarker(const marker& m) {
  auto q = [](const std::string& s) {
    return apiwire::json(s).dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
  };
  return format("{\"snapshot\":%s,\"source\":%s,\"local\":%s}", q(m.snapshot), q(m.source), q(m.local));
}

apiwire::decoded readValue(const apiwire::jsonValue& v, marker& m) {
  return apiwire::readObject(v, "marker", {{"snapshot", m.snapshot}, {"source", m.source}, {"local", m.local}});
}

std::optional<marker> decodeMarker(std::string_view text) {
  auto m = apiwire::decodeRecord<marker>(text);
  if (!m) return std::nullopt;
  return *m;
}

fsResult<bool> isManaged(const fileHandle& root, std::string_view dir) {
  auto st = platform::statIn(root, dir);
  if (!st) {
    if (platform::isNotFound(st.error())) return false;
    return fault(st.error());
  }
  if (st->kind != entryKind::directory) return false;
  auto m = platform::statIn(root, join(dir, kMarkerName));
  if (!m) {
    if (platform::isNotFound(m.error())) return false;
    return fault(m.error());
  }
  return m->kind == entryKind::regular;
}

fsResult<skillDirRead> readSkillDir(const fileHandle& root, std::string_view path) {
  auto st = platform::statIn(root, path);
  if (!st) {
    if (platform::isNotFound(st.error())) return skillDirRead{};
    return fault(st.error());
  }
  auto managed = isManaged(root, path);
  if (!managed) return std::unexpected(managed.error());
  if (!*managed) return skillDirRead{.k = skillDirRead::kind::unmanaged, .mark = std::nullopt};
  auto text = platform::readRegularIn(root, join(path, kMarkerName), kMarkerLimit);
  return skillDirRead{.k = skillDirRead::kind::managed, .mark = text ? decodeMarker(text->data) : std::nullopt};
}

bool filesAsWritten(const fileHandle& root, std::string_view path, const marker& m) {
  auto local = dirDigest(root, path);
  return local && *local == m.local;
}

fsResult<dirState> stateOf(const fileHandle& root, std::string_view path, std::string_view source) {
  // The common case, a directory: opened once, its marker and files read
  // through that one handle. Anything else takes the look-ups below.
  auto dir = platform::openDirIn(root, path);
  if (!dir && platform::isNotFound(dir.error())) return dirState::absent;
  if (dir) {
    auto mark = platform::statIn(*dir, kMarkerName);
    if (!mark) {
      if (platform::isNotFound(mark.error())) return dirState::unmanaged;
      return fault(mark.error());
    }
    if (mark->kind != entryKind::regular) return dirState::unmanaged;
    auto text = platform::readEntry(*dir, platform::dirEntry{std::string(kMarkerName), *mark}, kMarkerLimit);
    auto m = text ? decodeMarker(text->data) : std::nullopt;
    if (!m || m->source != source) return dirState::stale;
    auto local = digestOf(filesIn(*dir));
    return local && *local == m->local ? dirState::current : dirState::stale;
  }
  auto found = readSkillDir(root, path);
  if (!found) return std::unexpected(found.error());
  if (found->k == skillDirRead::kind::absent) return dirState::absent;
  if (found->k == skillDirRead::kind::unmanaged) return dirState::unmanaged;
  if (!found->mark || found->mark->source != source) return dirState::stale;
  return filesAsWritten(root, path, *found->mark) ? dirState::current : dirState::stale;
}

std::vector<std::optional<fsResult<dirState>>> statesOf(const fileHandle& root, const std::vector<stateQuery>& queries,
                                                        const std::function<bool()>& stop) {
  // Opening, reading and hashing the files is all of the cost, and each
  // directory is read on its own: spread over the cores, up to a few.
  constexpr unsigned kMostThreads = 8;
  std::vector<std::optional<fsResult<dirState>>> out(queries.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < queries.size(); i = next++) {
      if (stop && stop()) return;
      out[i] = stateOf(root, queries[i].path, queries[i].source);
    }
  };
  const auto threads =
      std::min<std::size_t>({std::max(1U, std::thread::hardware_concurrency()), kMostThreads, queries.size()});
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others do it all
    }
  }
  work();
  return out;
}

std::optional<std::vector<content::File>> dirFiles(const fileHandle& root, std::string_view dir) {
  auto h = platform::openDirIn(root, dir);
  if (!h) return std::nullopt;
  return filesIn(*h);
}

std::optional<std::string> dirDigest(const fileHandle& root, std::string_view dir) {
  return digestOf(dirFiles(root, dir));
}

fsResult<void> writeSkill(const fileHandle& root, std::string_view target, std::string_view name,
                          const std::vector<content::File>& files, marker m, const stepHook& hook) {
  for (const auto& f : files)
    if (!content::ValidPath(f.Path)) return fault(kind::other, format("不安全的文件路径 %q", f.Path));
  if (auto made = platform::mkdirAllIn(root, target, 0755); !made) return fault(made.error());
  auto sfx = suffix();
  if (!sfx) return std::unexpected(sfx.error());
  const std::string temp = join(target, format("%s%s-%s", kTempPrefix, name, *sfx));
  if (auto made = platform::mkdirIn(root, temp, 0755); !made) return fault(made.error());
  tempTree cleanup(root, temp);

  const std::string markerPath = join(temp, kMarkerName);
  if (auto w = platform::writeNew(root, markerPath, encodeMarker({}), 0644); !w)
    return platform::isNotFound(w.error()) ? tempDirChanged() : fault(w.error());
  auto identity = platform::statIn(root, markerPath);
  if (!identity) return platform::isNotFound(identity.error()) ? tempDirChanged() : fault(identity.error());
  // Whether the placeholder marker is still the file written above.
  auto changed = [&] {
    auto now = platform::statIn(root, markerPath);
    return (!now && platform::isNotFound(now.error())) || (now && !now->sameFile(*identity));
  };
  auto failedStep = [&](const fsError& e) -> std::unexpected<fsError> {
    if (changed()) return tempDirChanged();
    return std::unexpected(e);
  };

  // The files go in through handles of the temporary directory and its
  // sub-directories; a swap of the directory itself is caught by the
  // placeholder marker's identity (changed).
  auto top = platform::openDirIn(root, temp);
  if (!top) return failedStep(fsError::of(top.error()));
  treeWriter tree(std::move(*top));
  for (const auto& f : files)
    if (auto w = tree.write(f); !w) return failedStep(fsError::of(w.error()));
  if (auto s = step(hook, "files"); !s) return failedStep(s.error());
  if (changed()) return tempDirChanged();
  auto back = dirFiles(root, temp);
  if (!back || !sameSet(files, *back)) return tempDirChanged();
  auto local = Digest(*back);
  if (!local) return fault(kind::other, local.error());
  m.local = *local;
  const std::string json = encodeMarker(m);
  const std::string newMarker = join(temp, kMarkerNewName);
  if (auto w = platform::writeNew(root, newMarker, json, 0644); !w) return failedStep(fsError::of(w.error()));
  if (changed()) return tempDirChanged();
  if (auto r = platform::renameIn(root, newMarker, markerPath, false); !r) return failedStep(fsError::of(r.error()));
  // The marker is a new file from here on: contents are compared instead.
  auto written = platform::readRegularIn(root, markerPath, kMarkerLimit);
  if (!written || written->data != json) return tempDirChanged();
  auto again = dirFiles(root, temp);
  if (!again || !sameSet(files, *again)) return tempDirChanged();
  if (auto d = Digest(*again); !d || *d != m.local) return tempDirChanged();

  auto swapped = replaceDir(root, target, name, temp, hook);
  if (swapped) {
    cleanup.disarm();
    return {};
  }
  if (swapped.error().k == kind::notFound || swapped.error().k == kind::exists) return tempDirChanged();
  return swapped;
}

fsResult<void> replaceDir(const fileHandle& root, std::string_view target, std::string_view name, std::string_view temp,
                          const stepHook& hook) {
  const std::string dest = join(target, name);
  auto managed = isManaged(root, dest);
  if (!managed) return std::unexpected(managed.error());
  if (!*managed) {
    if (auto r = platform::renameIn(root, temp, dest, true); !r) return fault(r.error());
    return {};
  }
  // One step where the file system can exchange two names: the skill is
  // never missing. A failed "exchange" step stands for one that cannot.
  if (step(hook, "exchange")) {
    auto swapped = platform::exchangeIn(root, temp, dest);
    if (swapped) {
      (void)removeCopy(root, temp);  // the old copy, under the temporary name now
      return {};
    }
    if (!platform::isUnsupported(swapped.error())) return fault(swapped.error());
  }
  auto sfx = suffix();
  if (!sfx) return std::unexpected(sfx.error());
  // Named after the skill, so that a clean-up after an interruption here
  // can put it back.
  const std::string old = join(target, format("%s%s-%s", kOldPrefix, name, *sfx));
  if (auto r = platform::renameIn(root, dest, old, true); !r) return fault(r.error());
  fsResult<void> moved = step(hook, "swap");
  if (moved) {
    if (auto r = platform::renameIn(root, temp, dest, true); !r) moved = fault(r.error());
  }
  if (moved) {
    (void)removeCopy(root, old);
    return {};
  }
  const fsError f1 = moved.error();
  auto back = platform::renameIn(root, old, dest, true);
  if (back) return std::unexpected(f1);
  if (platform::isNotFound(back.error()))
    return fault(kind::oldNotRestored, format("%v；%s：它已被另一个同步删掉", f1.text, kOldNotRestoredText));
  return fault(kind::oldNotRestored, format("%v；%s：%v", f1.text, kOldNotRestoredText, back.error().text));
}

fsResult<void> removeManaged(const fileHandle& root, std::string_view target, std::string_view name) {
  auto sfx = suffix();
  if (!sfx) return std::unexpected(sfx.error());
  // Without the skill's name: a dropped skill is never put back.
  const std::string old = join(target, std::string(kOldPrefix) + *sfx);
  if (auto r = platform::renameIn(root, join(target, name), old, true); !r) return fault(r.error());
  if (auto r = removeCopy(root, old); !r) return fault(r.error());
  return {};
}

fsResult<std::vector<platform::dirEntry>> listTree(const fileHandle& root, std::string_view dir) {
  auto entries = platform::listIn(root, dir);
  if (!entries) {
    if (platform::isNotFound(entries.error())) return std::vector<platform::dirEntry>();
    return fault(entries.error());
  }
  return std::move(*entries);
}

fsResult<void> removeLeftover(const fileHandle& root, std::string_view path) {
  fsResult<void> last;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto r = removeCopy(root, path);
    if (r) return {};
    last = fault(r.error());
  }
  return last;
}

fsResult<void> cleanLeftovers(const fileHandle& root, const std::vector<std::string>& dirs) {
  for (const auto& d : dirs) {
    auto entries = listTree(root, d);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& e : *entries) {
      if (!e.name.starts_with(kTempPrefix) && !e.name.starts_with(kOldPrefix)) continue;
      auto managed = isManaged(root, join(d, e.name));
      if (!managed || !*managed) continue;
      if (restoredOldCopy(root, d, e.name)) continue;
      auto sfx = suffix();
      if (!sfx) return std::unexpected(sfx.error());
      const std::string moved = join(d, std::string(kOldPrefix) + *sfx);
      if (auto r = platform::renameIn(root, join(d, e.name), moved, true); !r) {
        if (platform::isNotFound(r.error())) continue;
        return fault(r.error());
      }
      if (auto r = removeLeftover(root, moved); !r) return r;
    }
  }
  return {};
}

fsResult<std::vector<std::string>> removeDropped(const fileHandle& root, const std::set<std::string>& kept) {
  std::set<std::string> removed;
  for (auto d : kSkillTargetDirs) {
    auto entries = listTree(root, d);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& e : *entries) {
      if (e.st.kind != entryKind::directory || !content::validSkillName(e.name) || kept.contains(e.name)) continue;
      auto managed = isManaged(root, join(d, e.name));
      if (!managed) return std::unexpected(managed.error());
      if (!*managed) continue;
      if (auto r = removeManaged(root, d, e.name); !r) return std::unexpected(r.error());
      removed.insert(e.name);
    }
  }
  return sortedSet(removed);
}

std::vector<std::string> sortedSet(const std::set<std::string>& s) { return {s.begin(), s.end()}; }

}  // namespace tovi::knowledge
