#include <libsecret/secret.h>

#include "vault/secret_store.h"

namespace quorvane::vault {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"pro.quorvane.app",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

std::string take_message(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

struct AttributesDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};

class LibsecretEntry final : public SecretEntry {
 public:
  LibsecretEntry(SecretService* service, std::string account)
      : service_(service), account_(std::move(account)) {}
  ~LibsecretEntry() override { g_object_unref(service_); }
  LibsecretEntry(const LibsecretEntry&) = delete;
  LibsecretEntry& operator=(const LibsecretEntry&) = delete;

  std::optional<std::string> store(std::string_view secret) override {
    auto attrs = attributes();
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    std::string label = "Quorvane " + account_;
    GError* error = nullptr;
    gboolean ok =
        secret_service_store_sync(service_, schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (ok) return std::nullopt;
    return take_message(error, "the secret store refused to store the secret");
  }

  Removal remove() override {
    auto attrs = attributes();
    GError* error = nullptr;
    gboolean removed = secret_service_clear_sync(service_, schema(), attrs.get(), nullptr, &error);
    if (error != nullptr) return {Removal::Kind::kFailed, take_message(error, "")};
    return {removed ? Removal::Kind::kRemoved : Removal::Kind::kMissing, {}};
  }

  Lookup read() override {
    auto attrs = attributes();
    GError* error = nullptr;
    SecretValue* value =
        secret_service_lookup_sync(service_, schema(), attrs.get(), nullptr, &error);
    if (error != nullptr) return {std::nullopt, take_message(error, "")};
    if (value == nullptr) return {};
    gsize len = 0;
    const gchar* data = secret_value_get(value, &len);
    Lookup out{crypto::SecretString(std::string_view(data, len)), {}};
    secret_value_unref(value);  // libsecret keeps values in memory it wipes
    return out;
  }

 private:
  std::unique_ptr<GHashTable, AttributesDeleter> attributes() const {
    std::string service(kServiceName);
    return std::unique_ptr<GHashTable, AttributesDeleter>(secret_attributes_build(
        schema(), "service", service.c_str(), "account", account_.c_str(), nullptr));
  }

  SecretService* service_;
  std::string account_;
};

}  // namespace

crypto::Result<std::unique_ptr<SecretEntry>> LibsecretStore::open(std::string_view account) {
  GError* error = nullptr;
  // A fresh proxy each time: a daemon that restarted or appeared later is found again.
  SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                    SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr)
    return crypto::fail(take_message(error, "the secret service is not available"));
  return std::unique_ptr<SecretEntry>(new LibsecretEntry(service, std::string(account)));
}

}  // namespace quorvane::vault
