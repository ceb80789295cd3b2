#pragma once

// One enumerator for the IEnumXXX interfaces the control hands out
// (connection points, connections, verbs): a fixed list taken when it was
// made, each item copied out to the caller as the interface's rules say.

#include <ocidl.h>
#include <oleidl.h>
#include <windows.h>

#include <atomic>
#include <new>
#include <vector>

namespace notchbox::com {

// How an item is held and handed out: IUnknown-like items are AddRef'd.
inline void holdItem(IConnectionPoint* p) {
    p->AddRef();
}
inline void dropItem(IConnectionPoint* p) {
    p->Release();
}
inline void holdItem(CONNECTDATA& c) {
    c.pUnk->AddRef();
}
inline void dropItem(CONNECTDATA& c) {
    c.pUnk->Release();
}
// Verbs carry no names: the container shows its own for the standard verbs.
inline void holdItem(OLEVERB&) {}
inline void dropItem(OLEVERB&) {}

template <class IEnum, class Item>
class Enumerator final : public IEnum {
  public:
    // Holds its own reference to every item.
    explicit Enumerator(std::vector<Item> items, std::size_t position = 0)
        : items_(std::move(items)), position_(position) {
        for (auto& item : items_) {
            holdItem(item);
        }
    }
    ~Enumerator() {
        for (auto& item : items_) {
            dropItem(item);
        }
    }
    Enumerator(const Enumerator&) = delete;
    Enumerator& operator=(const Enumerator&) = delete;

    // Hands out a new enumerator over items through *out; E_OUTOFMEMORY.
    static HRESULT create(std::vector<Item> items, IEnum** out) {
        *out = new (std::nothrow) Enumerator(std::move(items));
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IEnum))) {
            *ppv = static_cast<IEnum*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --refs_;
        if (n == 0) {
            delete this;
        }
        return n;
    }
    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        if (out == nullptr || (count > 1 && fetched == nullptr)) {
            return E_POINTER;
        }
        ULONG n = 0;
        for (; n < count && position_ < items_.size(); ++n, ++position_) {
            out[n] = items_[position_];
            holdItem(out[n]);
        }
        if (fetched != nullptr) {
            *fetched = n;
        }
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const std::size_t left = items_.size() - position_;
        position_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnum** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = new (std::nothrow) Enumerator(items_, position_);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

  private:
    std::vector<Item> items_;
    std::size_t position_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace notchbox::com
