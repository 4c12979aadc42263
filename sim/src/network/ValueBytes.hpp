// The bytes of one dictionary value. Nearly every value is a number of at
// most eight bytes and many are moved every cycle, so those live inside the
// entry itself, next to its description, instead of in a heap block of
// their own; strings and domains go to the heap.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

namespace kyt::sim::network {

class ValueBytes {
public:
    static constexpr std::size_t kInline = 8;

    ValueBytes() = default;
    ValueBytes(std::span<const uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    ValueBytes(const std::vector<uint8_t> &bytes) : ValueBytes(std::span<const uint8_t>(bytes)) {}
    ValueBytes(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    ValueBytes(const ValueBytes &other) { assign(other.begin(), other.end()); }
    ValueBytes(ValueBytes &&other) noexcept { take(other); }
    ValueBytes &operator=(const ValueBytes &other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    ValueBytes &operator=(ValueBytes &&other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ValueBytes() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t *data() { return onHeap() ? heap_ : small_; }
    const uint8_t *data() const { return onHeap() ? heap_ : small_; }
    uint8_t *begin() { return data(); }
    uint8_t *end() { return data() + size_; }
    const uint8_t *begin() const { return data(); }
    const uint8_t *end() const { return data() + size_; }
    uint8_t &operator[](std::size_t i) { return data()[i]; }
    uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::vector<uint8_t> vector() const { return {begin(), end()}; }

    // The first eight bytes at most as a little-endian number, and back
    // (the bytes past eight are zeroed). Inline bytes past the size are
    // always zero, so an inline number is one load.
    uint64_t number() const
    {
        if (!onHeap() && std::endian::native == std::endian::little) {
            uint64_t v;
            std::memcpy(&v, small_, kInline);
            return v;
        }
        uint64_t v = 0;
        for (std::size_t i = 0; i < std::min(size(), kInline); ++i)
            v |= uint64_t{data()[i]} << (8 * i);
        return v;
    }
    void setNumber(uint64_t v)
    {
        if (!onHeap() && std::endian::native == std::endian::little) {
            if (size_ < kInline)
                v &= (uint64_t{1} << (8 * size_)) - 1;
            std::memcpy(small_, &v, kInline);
            return;
        }
        for (std::size_t i = 0; i < size(); ++i)
            data()[i] = static_cast<uint8_t>(i < kInline ? v >> (8 * i) : 0);
    }

    void assign(std::size_t count, uint8_t fill)
    {
        reserveExactly(count);
        std::fill_n(data(), count, fill);
    }
    template <std::forward_iterator It>
    void assign(It first, It last)
    {
        // Through a copy: the source may be these very bytes.
        const std::vector<uint8_t> copy(first, last);
        reserveExactly(copy.size());
        std::copy(copy.begin(), copy.end(), data());
    }
    // Keeps the leading bytes; new ones are fill.
    void resize(std::size_t count, uint8_t fill = 0)
    {
        const std::vector<uint8_t> kept(begin(), begin() + std::min(count, size()));
        reserveExactly(count);
        std::copy(kept.begin(), kept.end(), data());
        std::fill(data() + kept.size(), data() + count, fill);
    }

    friend bool operator==(const ValueBytes &a, const ValueBytes &b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool onHeap() const { return size_ > kInline; }
    // Room for exactly count bytes, contents undefined.
    void reserveExactly(std::size_t count)
    {
        release();
        if (count > kInline)
            heap_ = new uint8_t[count];
        size_ = static_cast<uint32_t>(count);
    }
    void release()
    {
        if (onHeap())
            delete[] heap_;
        size_ = 0;
        std::memset(small_, 0, kInline);
    }
    // The heap pointer moves as a pointer: copying it through the byte
    // member would leave heap_ inactive and its later read undefined.
    void take(ValueBytes &other)
    {
        size_ = other.size_;
        if (other.onHeap()) {
            heap_ = other.heap_;
            other.heap_ = nullptr;
        } else {
            std::memcpy(small_, other.small_, kInline);
        }
        other.size_ = 0;
        std::memset(other.small_, 0, kInline);
    }

    static_assert(sizeof(uint8_t *) <= kInline);
    union {
        uint8_t small_[kInline] = {};
        uint8_t *heap_;
    };
    uint32_t size_ = 0;
};

} // namespace kyt::sim::network
