#include "read_recycling.h"

#include <pthread.h>

#include <cstddef>
#include <memory>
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

// Each thread's own nodes are made at its first use and go back to the
// store at its exit, through a key's destructor: a thread_local object with
// a destructor has the C library allocate at its first use, and abort the
// process when memory has run out.
thread_local thread_nodes* own = nullptr;

void release_own_nodes(void* nodes) {
    own_nodes_gone = true;
    own = nullptr;
    delete static_cast<thread_nodes*>(nodes);
}

pthread_key_t* nodes_key() {
    static pthread_key_t key;
    static const bool made = pthread_key_create(&key, release_own_nodes) == 0;
    return made ? &key : nullptr;
}

// The thread's own nodes; null once they are gone, or where the key could
// not be made. Throws std::bad_alloc when they cannot be made.
thread_nodes* own_nodes() {
    if (own || own_nodes_gone) return own;
    pthread_key_t* key = nodes_key();
    if (!key) return nullptr;
    auto made = std::make_unique<thread_nodes>();
    if (pthread_setspecific(*key, made.get()) != 0) return nullptr;
    own = made.release();
    return own;
}

// Allocates nothing once the store and the thread's own list are made:
// both have their room already.
void give_back_to_store(read_node* node) {
    read_store& s = store();
    thread_nodes* mine = own_nodes();
    if (!mine) {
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
    std::vector<read_node*>& own_list = mine->nodes;
    own_list.push_back(node);
    if (own_list.size() < 2 * read_store::batch) return;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        const size_t room = read_store::limit - s.nodes.size();
        move_nodes(own_list, s.nodes, read_store::batch < room ? read_store::batch : room);
    }
    // What the store has no room for.
    while (own_list.size() >= 2 * read_store::batch) {
        delete own_list.back();
        own_list.pop_back();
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
    thread_nodes* mine = own_nodes();
    if (!mine) return new read_node;
    std::vector<read_node*>& own_list = mine->nodes;
    if (own_list.empty()) {
        read_store& s = store();
        std::lock_guard<std::mutex> guard(s.lock);
        move_nodes(s.nodes, own_list, read_store::batch);
    }
    if (own_list.empty()) return new read_node;
    read_node* node = own_list.back();
    own_list.pop_back();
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
