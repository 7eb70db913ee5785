#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// An interface file. Interface files become code: the application registers, under the
// file's name, a builder that makes the file's objects, connects their outlets (to the
// owner, for the file's owner) and returns its top-level objects.
class NSNib {
public:
    using Builder =
        std::function<std::vector<std::shared_ptr<NSObject>>(const std::shared_ptr<NSObject>& owner)>;

    // Registers (or replaces) the builder of the interface file of that name.
    static void registerBuilder(const std::string& name, Builder builder);
    // The interface file of that name; none when no builder is registered under it.
    static std::shared_ptr<NSNib> nibNamed(const std::string& name);

    const std::string& name() const { return _name; }
    // Builds the file's objects; each top-level object that is a responder then wakes
    // (awakeFromNib). False when the builder made nothing.
    bool instantiate(const std::shared_ptr<NSObject>& owner,
                     std::vector<std::shared_ptr<NSObject>>& topLevelObjects) const;

    NSNib(std::string name, Builder builder) : _name(std::move(name)), _builder(std::move(builder)) {}

private:
    std::string _name;
    Builder _builder;
};
