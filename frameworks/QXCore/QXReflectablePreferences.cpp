/*
 * Keeps one replaceable function behind a mutex and calls it when the dictionary is wanted;
 * setting an empty function brings the empty dictionary back.
 */
#include <QXCore/QXReflectablePreferences.h>

#include <mutex>

namespace {

std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}

QXReflectablePreferences::DictionaryRepresentation& provider() {
    static QXReflectablePreferences::DictionaryRepresentation shared;
    return shared;
}

} // namespace

void QXReflectablePreferences::setDictionaryRepresentation(DictionaryRepresentation representation) {
    std::lock_guard lock(providerMutex());
    provider() = std::move(representation);
}

PropertyListValue::Dictionary QXReflectablePreferences::dictionaryRepresentation() {
    // Copied under the lock and called outside it, so the function may itself call
    // setDictionaryRepresentation without a deadlock.
    DictionaryRepresentation representation;
    {
        std::lock_guard lock(providerMutex());
        representation = provider();
    }
    return representation ? representation() : PropertyListValue::Dictionary{};
}
