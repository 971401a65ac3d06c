// SPDX-License-Identifier: MIT
#pragma once
// COM plumbing of the stand-in: an owning pointer, and the IUnknown half of every object it hands
// out. Each object implements one interface chain (e.g. ICoreWebView2_4 and its bases) and answers
// QueryInterface for the ids of that chain; any other id is told to the test, since the shell
// asking for an interface the stand-in lacks is worth knowing about.

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <utility>

#include "not_implemented.hpp"

namespace standin {

template <class T>
class Com {
public:
    Com() = default;
    explicit Com(T* adopted) : p_(adopted) {}
    Com(const Com& other) : p_(other.p_)
    {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Com()
    {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    static Com retain(T* p)
    {
        if (p != nullptr) {
            p->AddRef();
        }
        return Com(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands out a reference the caller owns (an [out] parameter).
    T* detach_to_caller() const
    {
        if (p_ != nullptr) {
            p_->AddRef();
        }
        return p_;
    }

private:
    T* p_ = nullptr;
};

// Tells the test that the shell asked an object for an interface it does not implement.
void no_interface(const char* object, REFIID iid) noexcept;

// `Interface` is the most derived interface the object implements; `ids` lists its id and its
// bases' (IUnknown's is always answered).
template <class Interface>
class ComObject : public NotImplemented<Interface> {
public:
    ComObject(const char* name, std::initializer_list<IID> ids) : name_(name)
    {
        std::size_t i = 0;
        for (const IID& id : ids) {
            if (i < kMaxIds) {
                ids_[i++] = id;
            }
        }
        id_count_ = i;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        bool known = IsEqualIID(riid, IID_IUnknown);
        for (std::size_t i = 0; i < id_count_ && !known; ++i) {
            known = IsEqualIID(riid, ids_[i]);
        }
        if (!known) {
            *out = nullptr;
            no_interface(name_, riid);
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

protected:
    ~ComObject() override = default;

private:
    static constexpr std::size_t kMaxIds = 6;
    const char* name_;
    IID ids_[kMaxIds]{};
    std::size_t id_count_ = 0;
    std::atomic<ULONG> refs_{1};
};

}  // namespace standin
