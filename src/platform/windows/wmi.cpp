// WMI through COM and the scripting interface (WbemScripting.SWbemLocator,
// late-bound through IDispatch). Each query runs on a thread of its own:
// COM initialised in the multithreaded apartment, locator, ConnectServer,
// ExecQuery, Count, the rows through _NewEnum, every object released, COM
// uninitialised.
#include <windows.h>

#include <oleauto.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "platform/windows/win_util.h"
#include "platform/wmi_access.h"

namespace calvora::platform {

namespace {

// A COM interface pointer, released when it goes out of scope.
template <class T> class ComPtr {
public:
  ComPtr() = default;
  ComPtr(const ComPtr &) = delete;
  ComPtr &operator=(const ComPtr &) = delete;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T *get() const { return p_; }
  T *operator->() const { return p_; }
  T **out() { return &p_; }
  void **outVoid() { return reinterpret_cast<void **>(&p_); }

private:
  T *p_ = nullptr;
};

// A VARIANT cleared (its BSTR or interface released) when it goes out of scope.
struct Variant {
  VARIANT v;
  Variant() { ::VariantInit(&v); }
  Variant(const Variant &) = delete;
  Variant &operator=(const Variant &) = delete;
  ~Variant() { ::VariantClear(&v); }
};

// A VARIANT holding a new BSTR.
struct BstrArg : Variant {
  explicit BstrArg(const std::string &s) {
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(win::widen(s).c_str());
  }
};

struct ExcepInfo {
  EXCEPINFO e{};
  ExcepInfo(const ExcepInfo &) = delete;
  ExcepInfo &operator=(const ExcepInfo &) = delete;
  ExcepInfo() = default;
  ~ExcepInfo() {
    ::SysFreeString(e.bstrSource);
    ::SysFreeString(e.bstrDescription);
    ::SysFreeString(e.bstrHelpFile);
  }
};

// COM for this thread; S_FALSE (already initialised) counts as success.
struct ComApartment {
  HRESULT hr;
  ComApartment() : hr(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComApartment(const ComApartment &) = delete;
  ComApartment &operator=(const ComApartment &) = delete;
  ~ComApartment() {
    if (SUCCEEDED(hr)) ::CoUninitialize();
  }
};

Error comError(std::string_view what, HRESULT hr, const std::string &detail = {}) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  std::string text = std::string(what) + " a échoué (" + hex + ")";
  if (!detail.empty()) text += " : " + detail;
  return Error(text);
}

// Property reads go as DISPATCH_METHOD | DISPATCH_PROPERTYGET, the way
// script engines read `obj.Name`; some implementations accept no other form.
constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Calls a method or reads a property by name. `args` in call order.
Status invoke(IDispatch *obj, const wchar_t *name, WORD kind, std::vector<VARIANT *> args, Variant &result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return comError(win::narrow(name), hr, "nom inconnu");
  std::vector<VARIANT> reversed; // IDispatch takes the arguments last first
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    reversed.push_back(**it);
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  ExcepInfo ex;
  hr = obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, &result.v, &ex.e, nullptr);
  if (hr == DISP_E_EXCEPTION) {
    const HRESULT inner = ex.e.scode ? ex.e.scode : hr;
    return comError(win::narrow(name), inner,
                    ex.e.bstrDescription ? win::narrow(ex.e.bstrDescription) : std::string());
  }
  if (FAILED(hr)) return comError(win::narrow(name), hr);
  return Status::success();
}

Result<IDispatch *> takeDispatch(Variant &v, const char *what) {
  if (v.v.vt != VT_DISPATCH || !v.v.pdispVal) return Error(std::string(what) + " : pas un objet");
  IDispatch *d = v.v.pdispVal;
  d->AddRef();
  return d;
}

WmiValue toValue(const VARIANT &v) {
  switch (v.vt) {
  case VT_EMPTY:
  case VT_NULL: return std::monostate{};
  case VT_BSTR: return v.bstrVal ? win::narrow(v.bstrVal) : std::string();
  case VT_BOOL: return std::uint64_t{v.boolVal != VARIANT_FALSE};
  case VT_UI1: return std::uint64_t{v.bVal};
  case VT_I1: return std::uint64_t{static_cast<std::uint8_t>(v.cVal)};
  // The scripting interface hands CIM unsigned types out as the signed
  // variant of the same width.
  case VT_I2: return std::uint64_t{static_cast<std::uint16_t>(v.iVal)};
  case VT_UI2: return std::uint64_t{v.uiVal};
  case VT_I4: return std::uint64_t{static_cast<std::uint32_t>(v.lVal)};
  case VT_INT: return std::uint64_t{static_cast<std::uint32_t>(v.intVal)};
  case VT_UI4: return std::uint64_t{v.ulVal};
  case VT_UINT: return std::uint64_t{v.uintVal};
  case VT_I8: return static_cast<std::uint64_t>(v.llVal);
  case VT_UI8: return static_cast<std::uint64_t>(v.ullVal);
  default: {
    Variant text;
    if (SUCCEEDED(::VariantChangeType(&text.v, const_cast<VARIANT *>(&v), 0, VT_BSTR)) && text.v.bstrVal)
      return win::narrow(text.v.bstrVal);
    return std::monostate{};
  }
  }
}

Result<std::vector<WmiRow>> queryOnThisThread(const WmiConnection &conn, const std::string &wql,
                                              const std::vector<std::string> &properties) {
  ComApartment com; // declared first: uninitialised after every object below is released
  if (FAILED(com.hr)) return comError("CoInitializeEx", com.hr);

  CLSID clsid;
  HRESULT hr = ::CLSIDFromProgID(L"WbemScripting.SWbemLocator", &clsid);
  if (FAILED(hr)) return comError("CLSIDFromProgID", hr);
  ComPtr<IUnknown> unknown;
  hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.outVoid());
  if (FAILED(hr)) return comError("CoCreateInstance", hr);
  ComPtr<IDispatch> locator;
  hr = unknown->QueryInterface(IID_IDispatch, locator.outVoid());
  if (FAILED(hr)) return comError("QueryInterface", hr);

  BstrArg server(conn.server), space(conn.nameSpace), user(conn.user), password(conn.password);
  std::vector<VARIANT *> connectArgs{&server.v, &space.v};
  if (conn.withCredentials) {
    connectArgs.push_back(&user.v);
    connectArgs.push_back(&password.v);
  }
  Variant servicesVar;
  if (auto st = invoke(locator.get(), L"ConnectServer", DISPATCH_METHOD, connectArgs, servicesVar); !st)
    return st.error();
  ComPtr<IDispatch> services;
  if (auto d = takeDispatch(servicesVar, "ConnectServer"))
    *services.out() = *d;
  else
    return d.error();

  BstrArg query(wql);
  Variant resultVar;
  if (auto st = invoke(services.get(), L"ExecQuery", DISPATCH_METHOD, {&query.v}, resultVar); !st)
    return st.error();
  ComPtr<IDispatch> resultSet;
  if (auto d = takeDispatch(resultVar, "ExecQuery"))
    *resultSet.out() = *d;
  else
    return d.error();

  Variant count;
  if (auto st = invoke(resultSet.get(), L"Count", kGet, {}, count); !st) return st.error();
  std::vector<WmiRow> rows;
  if (count.v.vt == VT_I4 && count.v.lVal > 0 && count.v.lVal < 4096) rows.reserve(count.v.lVal);

  Variant enumVar;
  if (auto st = invoke(resultSet.get(), L"_NewEnum", kGet, {}, enumVar); !st) return st.error();
  if (enumVar.v.vt != VT_UNKNOWN || !enumVar.v.punkVal) return Error("_NewEnum : pas un objet");
  ComPtr<IEnumVARIANT> rowsEnum;
  hr = enumVar.v.punkVal->QueryInterface(IID_IEnumVARIANT, rowsEnum.outVoid());
  if (FAILED(hr)) return comError("IEnumVARIANT", hr);

  Status missing = Status::success();
  for (;;) {
    Variant item;
    ULONG fetched = 0;
    hr = rowsEnum->Next(1, &item.v, &fetched);
    if (hr != S_OK || fetched == 0) break;
    ComPtr<IDispatch> row;
    if (auto d = takeDispatch(item, "ligne"))
      *row.out() = *d;
    else
      return d.error();
    WmiRow values;
    values.reserve(properties.size());
    for (const auto &name : properties) {
      Variant value;
      auto st = invoke(row.get(), win::widen(name).c_str(), kGet, {}, value);
      if (!st && missing) missing = st;
      values.push_back(st ? toValue(value.v) : WmiValue{});
    }
    rows.push_back(std::move(values));
  }
  if (FAILED(hr)) return comError("IEnumVARIANT::Next", hr);
  if (!missing) return missing.error();
  return rows;
}

} // namespace

Result<std::vector<WmiRow>> wmiQuery(const WmiConnection &conn, const std::string &wql,
                                     const std::vector<std::string> &properties) {
  // A fresh thread: its COM state is ours alone, whatever the caller's thread did.
  std::optional<Result<std::vector<WmiRow>>> result;
  try {
    std::thread worker([&] { result.emplace(queryOnThisThread(conn, wql, properties)); });
    worker.join();
  } catch (const std::exception &e) {
    return Error(std::string("fil de la requête WMI : ") + e.what());
  }
  if (!result) return Error("requête WMI sans résultat");
  return std::move(*result);
}

} // namespace calvora::platform
