// A list that owns its items: each is held by a std::unique_ptr and freed when it leaves the
// list or the list goes. Reading gives plain pointers, which never own: loops, indexing and
// searches read as over a vector of pointers, while adding takes a std::unique_ptr.
#pragma once
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

template <class T>
class TOwnedList {
    using Storage = std::vector<std::unique_ptr<T>>;

public:
    // Random access over the items as T*.
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using reference = T*;
        using pointer = void;

        iterator() = default;
        explicit iterator(typename Storage::const_iterator it) : it_(it) {}
        T* operator*() const { return it_->get(); }
        T* operator[](difference_type n) const { return it_[n].get(); }
        iterator& operator++() { ++it_; return *this; }
        iterator operator++(int) { iterator old = *this; ++it_; return old; }
        iterator& operator--() { --it_; return *this; }
        iterator operator--(int) { iterator old = *this; --it_; return old; }
        iterator& operator+=(difference_type n) { it_ += n; return *this; }
        iterator& operator-=(difference_type n) { it_ -= n; return *this; }
        friend iterator operator+(iterator a, difference_type n) { return a += n; }
        friend iterator operator+(difference_type n, iterator a) { return a += n; }
        friend iterator operator-(iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) { return a.it_ - b.it_; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.it_ == b.it_; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.it_ <=> b.it_; }

    private:
        friend class TOwnedList;
        typename Storage::const_iterator it_;
    };
    using const_iterator = iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using value_type = T*;
    using size_type = std::size_t;

    TOwnedList() = default;
    TOwnedList(TOwnedList&&) noexcept = default;
    TOwnedList& operator=(TOwnedList&&) noexcept = default;

    size_type size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T* operator[](size_type i) const { return items_[i].get(); }
    T* at(size_type i) const { return items_.at(i).get(); }
    T* front() const { return items_.front().get(); }
    T* back() const { return items_.back().get(); }
    iterator begin() const { return iterator(items_.cbegin()); }
    iterator end() const { return iterator(items_.cend()); }
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    reverse_iterator rend() const { return reverse_iterator(begin()); }

    T* push_back(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    iterator insert(iterator pos, std::unique_ptr<T> item) {
        return iterator(items_.insert(pos.it_, std::move(item)));
    }
    // Frees the items in [first, last).
    iterator erase(iterator first, iterator last) { return iterator(items_.erase(first.it_, last.it_)); }
    iterator erase(iterator pos) { return iterator(items_.erase(pos.it_)); }
    // Frees the items from the last to the first.
    void clear() {
        while (!items_.empty()) items_.pop_back();
    }
    void reserve(size_type n) { items_.reserve(n); }
    // The items as plain pointers, for readers that take a list of lines.
    std::vector<T*> Pointers() const {
        std::vector<T*> out;
        out.reserve(items_.size());
        for (const auto& item : items_) out.push_back(item.get());
        return out;
    }

private:
    Storage items_;
};
