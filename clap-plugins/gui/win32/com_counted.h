/*
 * Supplies the IUnknown part of a COM object, so a derived class writes just the methods of its
 * own interface. The object must be made with new, since Release deletes it.
 */
#pragma once
// A COM object of one interface, counted; it goes with its last reference.
#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace quelvor::gui {

template <class Interface>
class Counted : public Interface {
public:
    explicit Counted(const IID& iid) : iid_(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<Interface*>(this);
            // The pointer handed out is a reference of its own, which the caller releases.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    // Starts at one: the creator holds the first reference and must release it.
    std::atomic<ULONG> refs_{1};
    // Kept by reference, so the IID must outlive the object.
    const IID& iid_;
};

}  // namespace quelvor::gui
