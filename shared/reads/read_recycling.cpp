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

// Released nodes, at most `limit` kept.
struct read_store {
    static constexpr size_t limit = size_t{1} << 16;
    std::mutex lock;
    std::vector<read_node*> nodes;
};

read_store& store() {
    // Never destroyed: reads may be released while the process exits.
    static read_store* const the_store = new read_store;
    return *the_store;
}

void give_back(read_node* node) {
    read_store& s = store();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.nodes.size() < read_store::limit) {
            s.nodes.push_back(node);
            return;
        }
    }
    delete node;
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
    read_node* node = nullptr;
    {
        read_store& s = store();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.nodes.empty()) {
            node = s.nodes.back();
            s.nodes.pop_back();
        }
    }
    if (!node) node = new read_node;
    try {
        return std::shared_ptr<aligned_read>(&node->read, keep_read{},
                                             node_allocator<aligned_read>(node));
    } catch (...) {
        give_back(node);
        throw;
    }
}

}  // namespace phasing
