/*
 * Resolves the deltas of a scanned pack in parallel. The constructor indexes dependants: offset
 * deltas in a counting-sort layout by base index, and reference deltas in a list sorted by base
 * id. resolve runs work on several threads. Each thread claims batches of entries and walks
 * depth-first from every non-delta through its dependants. resolved_ marks each delta so that no
 * delta is built twice, and the first exception stops the other threads through failed_.
 */
#include "gitclient/pack/delta_resolver.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "gitclient/error.h"
#include "gitclient/objects/object_header.h"
#include "gitclient/pack/delta.h"
#include "gitclient/pack/pack_format.h"
#include "gitclient/util/inflate.h"

namespace gitclient {
namespace {

// Roots are claimed from next_root_ in batches of this many indices, one atomic step per batch.
constexpr size_t kRootBatch = 64;

// Grows a buffer to at least `size` bytes without clearing what is reused.
char* room(std::string& buffer, size_t size) {
  // The buffer is never shrunk, so it keeps its largest size and is reused without reallocating.
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}

}  // namespace

// One thread's tools and its walk from a base down through its dependants.
struct DeltaResolver::Worker {
  // A base on the walk's stack: its content, and cursors to its offset and reference dependants
  // still to visit.
  struct Frame {
    uint32_t index;
    uint32_t depth;
    ObjectType type;
    std::string data;
    uint32_t ofs_next, ofs_end;
    size_t ref_next, ref_end;
    bool exhausted() const { return ofs_next == ofs_end && ref_next == ref_end; }
  };

  explicit Worker(DeltaResolver& owner) : r(owner) {}

  // Inflates an entry's data into `out` (exactly its declared size).
  void inflate(uint32_t index, std::string& out, bool exact) {
    const ScannedEntry& e = r.entries_[index];
    uint64_t start = e.offset + e.header_length;
    // The packed bytes run to the next entry's offset, or to entries_end_ for the last entry, so
    // this relies on entries_ being in pack order.
    uint64_t end = index + 1 < r.entries_.size() ? r.entries_[index + 1].offset : r.entries_end_;
    size_t packed = static_cast<size_t>(end - start);
    size_t got = r.pack_.read_at(start, std::span<char>(room(packed_, packed), packed));
    if (got != packed) throw Error(kPackEnd);
    // With `exact` false, `out` may be longer than e.size, and callers must use only its first
    // e.size bytes.
    char* target = exact ? (out.resize(e.size), out.data()) : room(out, e.size);
    size_t used = 0;
    inflater.inflate_exactly(std::string_view(packed_.data(), packed), target, e.size, used);
  }

  Frame frame_for(uint32_t index, uint32_t depth, ObjectType type, const ObjectId& id) {
    // ofs_start_ has n + 1 elements, so index + 1 is always in range.
    Frame frame{index, depth, type, {}, r.ofs_start_[index], r.ofs_start_[index + 1], 0, 0};
    // ref_children_ is sorted by id, so equal_range on the id alone finds every reference delta
    // whose base is this object.
    auto range = std::equal_range(r.ref_children_.begin(), r.ref_children_.end(),
                                  std::pair<ObjectId, uint32_t>(id, 0),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    frame.ref_next = static_cast<size_t>(range.first - r.ref_children_.begin());
    frame.ref_end = static_cast<size_t>(range.second - r.ref_children_.begin());
    return frame;
  }

  void walk(uint32_t root, const std::atomic<bool>& cancel) {
    const ScannedEntry& base = r.entries_[root];
    Frame first = frame_for(root, 0, static_cast<ObjectType>(base.type), base.id);
    // A base with no dependants is never inflated.
    if (first.exhausted()) return;
    inflate(root, first.data, true);
    stack.clear();
    stack.push_back(std::move(first));
    while (!stack.empty()) {
      if (cancel.load(std::memory_order_relaxed) || r.failed_.load(std::memory_order_relaxed))
        return;
      Frame& top = stack.back();
      uint32_t child;
      if (top.ofs_next != top.ofs_end) {
        child = r.ofs_children_[top.ofs_next++];
      } else if (top.ref_next != top.ref_end) {
        child = r.ref_children_[top.ref_next++].second;
      } else {
        stack.pop_back();
        continue;
      }
      // The exchange claims the child. If another thread or another path got there first, the
      // child is skipped, so each delta is built once.
      if (r.resolved_[child].exchange(1, std::memory_order_relaxed) != 0) continue;
      const uint32_t depth = top.depth + 1;
      if (depth > kMaxDeltaChainDepth) {
        throw Error(kChainTooDeep);
      }
      inflate(child, delta, false);
      // Only the first `size` bytes of `delta` belong to this entry; the rest may be left over
      // from a longer earlier entry.
      apply_delta(top.data, std::string_view(delta.data(), r.entries_[child].size), result);
      // A delta's result takes its base's type, which is carried down the chain.
      const ObjectType type = top.type;
      // The id is the SHA-1 of the object header followed by the content.
      hasher.update(object_header(type, result.size()));
      hasher.update(result);
      ScannedEntry& entry = r.entries_[child];
      entry.id = ObjectId(hasher.finish());
      Frame next = frame_for(child, depth, type, entry.id);
      // A result with no dependants is dropped at once; only its id is kept.
      if (next.exhausted()) continue;
      // A base with no dependants left is dropped before its dependant goes on top.
      if (top.exhausted()) stack.pop_back();
      next.data = std::move(result);
      // result gets a fresh string because its buffer has moved into the new frame.
      result = std::string();
      stack.push_back(std::move(next));
    }
  }

  DeltaResolver& r;
  WholeInflater inflater;
  platform::Sha1 hasher;
  std::string packed_;
  std::string delta;
  std::string result;
  std::vector<Frame> stack;
};

DeltaResolver::DeltaResolver(platform::File& pack, std::vector<ScannedEntry>& entries,
                             const std::vector<ObjectId>& ref_bases, uint64_t entries_end)
    : pack_(pack),
      entries_(entries),
      ref_bases_(ref_bases),
      entries_end_(entries_end),
      resolved_(entries.size()) {
  // Counting pass: each base's number of offset dependants goes into ofs_start_[base + 1], and
  // prefix sums turn these counts into start positions. For example, with five entries, entries 1
  // and 3 based on 0 and entry 4 based on 2 give {0, 2, 2, 3, 3, 3}.
  const uint32_t n = static_cast<uint32_t>(entries_.size());
  ofs_start_.assign(n + 1, 0);
  for (uint32_t i = 0; i < n; ++i) {
    if (entries_[i].type == PackObjectType::kOfsDelta) ++ofs_start_[entries_[i].base + 1];
  }
  for (uint32_t i = 0; i < n; ++i) ofs_start_[i + 1] += ofs_start_[i];
  ofs_children_.resize(ofs_start_[n]);
  // fill holds each base's next free slot, so dependants land in entry order. For offset deltas
  // e.base is an entry index; for reference deltas it indexes ref_bases_.
  std::vector<uint32_t> fill(ofs_start_.begin(), ofs_start_.end() - 1);
  for (uint32_t i = 0; i < n; ++i) {
    const ScannedEntry& e = entries_[i];
    if (e.type == PackObjectType::kOfsDelta) {
      ofs_children_[fill[e.base]++] = i;
    } else if (e.type == PackObjectType::kRefDelta) {
      ref_children_.emplace_back(ref_bases_[e.base], i);
    }
  }
  // Pairs sort by base id, then by entry index, which the equal_range in frame_for needs.
  std::sort(ref_children_.begin(), ref_children_.end());
}

// All threads share next_root_. Only non-delta entries start a walk, because every chain is
// reached from its whole base.
void DeltaResolver::work(const std::atomic<bool>& cancel) {
  Worker worker(*this);
  const size_t n = entries_.size();
  for (;;) {
    size_t begin = next_root_.fetch_add(kRootBatch, std::memory_order_relaxed);
    if (begin >= n) return;
    size_t end = std::min(n, begin + kRootBatch);
    for (size_t i = begin; i < end; ++i) {
      if (cancel.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed)) return;
      if (!is_delta(entries_[i].type)) worker.walk(static_cast<uint32_t>(i), cancel);
    }
  }
}

void DeltaResolver::resolve(unsigned threads, const std::atomic<bool>& cancel) {
  // With no deltas, no thread is started.
  if (ofs_children_.empty() && ref_children_.empty()) return;
  std::mutex error_mutex;
  std::exception_ptr error;
  auto run = [&] {
    try {
      work(cancel);
    } catch (...) {
      std::lock_guard lock(error_mutex);
      // Only the first exception is kept; failed_ makes the other workers return at their next
      // check.
      if (!error) error = std::current_exception();
      failed_ = true;
    }
  };
  threads = std::max(1u, threads);
  std::vector<std::thread> pool;
  // The calling thread is itself one of the workers, so only threads - 1 new threads are started.
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(run);
  run();
  for (std::thread& thread : pool) thread.join();
  if (error) std::rethrow_exception(error);
  // After a cancel, deltas may be left unresolved, so the completeness check is skipped.
  if (cancel) return;
  // A delta still unmarked was never reached from a whole object, which is reported as a missing
  // base.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (is_delta(entries_[i].type) && resolved_[i].load(std::memory_order_relaxed) == 0) {
      throw Error(kBaseNotFound);
    }
  }
}

}  // namespace gitclient
