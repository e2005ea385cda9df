#include "read_recycling.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace phasing {

namespace {

// A read together with the room of its share count, kept as one piece.
struct read_node {
    static constexpr size_t count_room = 64;
    alignas(std::max_align_t) unsigned char count[count_room];
    aligned_read read;
};

// Released nodes shared by all threads, at most `limit` kept. Each thread
// keeps nodes of its own and trades them with the store in batches, so that
// the lock is taken once for every `batch` reads.
struct read_store {
    static constexpr size_t limit = size_t{1} << 16;
    static constexpr size_t batch = 256;
    std::mutex lock;
    std::vector<read_node*> nodes;
    // Room made at once, so that giving nodes back never allocates.
    read_store() { nodes.reserve(limit); }
};

read_store& store() {
    // Never destroyed: reads may be released while the process exits.
    static read_store* const the_store = new read_store;
    return *the_store;
}

// Moves up to `count` nodes from the back of `from` to `to`.
void move_nodes(std::vector<read_node*>& from, std::vector<read_node*>& to, size_t count) {
    const size_t moved = count < from.size() ? count : from.size();
    to.insert(to.end(), from.end() - static_cast<std::ptrdiff_t>(moved), from.end());
    from.resize(from.size() - moved);
}

// Set once a thread's own nodes are gone (at the thread's exit): reads it
// releases after that go straight to the store.
thread_local bool own_nodes_gone = false;

struct thread_nodes {
    std::vector<read_node*> nodes;
    thread_nodes() { nodes.reserve(2 * read_store::batch); }
    ~thread_nodes() {
        own_nodes_gone = true;
        try {
            read_store& s = store();
            std::lock_guard<std::mutex> guard(s.lock);
            // Never allocates: the store has room for `limit` nodes.
            for (read_node*& node : nodes) {
                if (s.nodes.size() < read_store::limit)
                    s.nodes.push_back(node);
                else
                    delete node;
                node = nullptr;
            }
        } catch (...) {
            // No store could be made (out of memory): the nodes go.
            for (read_node* node : nodes) delete node;
        }
    }
};

thread_nodes& own_nodes() {
    static thread_local thread_nodes nodes;
    return nodes;
}

// Allocates nothing once the store and the thread's own list are made:
// both have their room already.
void give_back_to_store(read_node* node) {
    read_store& s = store();
    if (own_nodes_gone) {
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.nodes.size() < read_store::limit) {
                s.nodes.push_back(node);
                return;
            }
        }
        delete node;
        return;
    }
    std::vector<read_node*>& own = own_nodes().nodes;
    own.push_back(node);
    if (own.size() < 2 * read_store::batch) return;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        const size_t room = read_store::limit - s.nodes.size();
        move_nodes(own, s.nodes, read_store::batch < room ? read_store::batch : room);
    }
    // What the store has no room for.
    while (own.size() >= 2 * read_store::batch) {
        delete own.back();
        own.pop_back();
    }
}

// Called where a read's last share goes, which must not throw: where the
// store or the thread's list cannot be made (out of memory), which happens
// before the node is put anywhere, the node goes.
void give_back(read_node* node) noexcept {
    try {
        give_back_to_store(node);
    } catch (...) {
        delete node;
    }
}

read_node* take_node() {
    if (own_nodes_gone) return new read_node;
    std::vector<read_node*>& own = own_nodes().nodes;
    if (own.empty()) {
        read_store& s = store();
        std::lock_guard<std::mutex> guard(s.lock);
        move_nodes(s.nodes, own, read_store::batch);
    }
    if (own.empty()) return new read_node;
    read_node* node = own.back();
    own.pop_back();
    return node;
}

// The read lives as long as its node: releasing it leaves it as it is.
struct keep_read {
    void operator()(aligned_read*) const {}
};

// Places the share count in the read's node, and gives the node back to the
// store when the share count goes.
template <typename T>
struct node_allocator {
    using value_type = T;
    read_node* node;
    explicit node_allocator(read_node* in) : node(in) {}
    template <typename U>
    node_allocator(const node_allocator<U>& other) : node(other.node) {}
    T* allocate(size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned share count");
        if (n * sizeof(T) <= read_node::count_room) return reinterpret_cast<T*>(node->count);
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* pointer, size_t n) {
        if (n * sizeof(T) <= read_node::count_room) {
            give_back(node);
            return;
        }
        ::operator delete(pointer);
        give_back(node);
    }
    template <typename U>
    bool operator==(const node_allocator<U>& other) const { return node == other.node; }
    template <typename U>
    bool operator!=(const node_allocator<U>& other) const { return node != other.node; }
};

}  // namespace

std::shared_ptr<aligned_read> recycled_read() {
    read_node* node = take_node();
    try {
        return std::shared_ptr<aligned_read>(&node->read, keep_read{},
                                             node_allocator<aligned_read>(node));
    } catch (...) {
        give_back(node);
        throw;
    }
}

}  // namespace phasing
