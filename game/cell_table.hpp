#pragma once

// A table from cell keys (game::cell_key) to values, open-addressed in one
// array: an entry costs no allocation of its own, a lookup touches one or two
// neighbouring slots, and emptying the table costs the same whatever it
// holds. The turn state's ant ids and the strategy's indexes by cell are built
// on it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace game {

template <typename Value> class cell_table {
public:
    explicit cell_table(std::size_t expected = 0) { rebuild(capacity_for(expected)); }

    std::size_t size() const { return size_; }

    // The value of the key; null when the key is not in the table.
    Value* find(std::uint64_t key) {
        const std::size_t at = position_of(key);
        return used(at) ? &slots_[at].value : nullptr;
    }
    const Value* find(std::uint64_t key) const {
        const std::size_t at = position_of(key);
        return used(at) ? &slots_[at].value : nullptr;
    }

    // The value of the key, added as `fresh` when the key is new; `added`
    // says which.
    Value& insert(std::uint64_t key, const Value& fresh, bool& added) {
        if (2 * (size_ + 1) > slots_.size()) {
            grow();
        }
        const std::size_t at = position_of(key);
        added = !used(at);
        if (added) {
            slots_[at] = {key, fresh, generation_};
            ++size_;
        }
        return slots_[at].value;
    }
    Value& operator[](std::uint64_t key) {
        bool added = false;
        return insert(key, Value{}, added);
    }

    void erase(std::uint64_t key) {
        std::size_t hole = position_of(key);
        if (!used(hole)) {
            return;
        }
        slots_[hole].generation = 0;
        --size_;
        // Entries further along the run move back into the hole when their
        // own position lies at or before it, so that every entry stays
        // reachable from its home slot without gaps.
        for (std::size_t next = step(hole); used(next); next = step(next)) {
            const std::size_t home = home_of(slots_[next].key);
            if (((next - home) & mask()) >= ((next - hole) & mask())) {
                slots_[hole] = slots_[next];
                slots_[next].generation = 0;
                hole = next;
            }
        }
    }

    void clear() {
        size_ = 0;
        // A slot is used only while it carries the current generation.
        if (++generation_ == 0) {
            rebuild(slots_.size());
        }
    }

private:
    struct slot {
        std::uint64_t key;
        Value value;
        std::uint32_t generation;
    };

    static std::size_t capacity_for(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) {
            capacity *= 2;
        }
        return capacity;
    }

    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t step(std::size_t at) const { return (at + 1) & mask(); }
    bool used(std::size_t at) const { return slots_[at].generation == generation_; }

    // Fibonacci hashing: the high bits of the product spread neighbouring
    // cells over the whole table.
    std::size_t home_of(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    // The key's slot, or the free slot where it would go.
    std::size_t position_of(std::uint64_t key) const {
        std::size_t at = home_of(key);
        while (used(at) && slots_[at].key != key) {
            at = step(at);
        }
        return at;
    }

    void rebuild(std::size_t capacity) {
        slots_.assign(capacity, slot{0, Value{}, 0});
        generation_ = 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c /= 2) {
            --shift_;
        }
        size_ = 0;
    }

    void grow() {
        std::vector<slot> old;
        old.swap(slots_);
        const std::uint32_t old_generation = generation_;
        rebuild(2 * old.size());
        for (const slot& s : old) {
            if (s.generation == old_generation) {
                bool added = false;
                insert(s.key, s.value, added);
            }
        }
    }

    std::vector<slot> slots_;
    std::size_t size_ = 0;
    std::uint32_t generation_ = 1;
    unsigned shift_ = 60;
};

} // namespace game
