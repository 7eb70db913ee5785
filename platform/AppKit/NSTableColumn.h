/*
 * Holds a column's settings and a weak link back to its table, which the table sets when it takes
 * the column in; a width change goes through that link to lay the table out again.
 */
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <string>

class NSTableView;

// One column of a table: its identifier (which names the cell views it shows), title and width.
class NSTableColumn : public NSObject, public std::enable_shared_from_this<NSTableColumn> {
public:
    explicit NSTableColumn(std::string identifier) : _identifier(std::move(identifier)) {}

    const std::string& identifier() const { return _identifier; }
    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }
    CGFloat width() const { return _width; }
    void setWidth(CGFloat width);
    CGFloat minWidth() const { return _minWidth; }
    // A new limit leaves the current width alone until the next setWidth().
    void setMinWidth(CGFloat width) { _minWidth = width; }
    CGFloat maxWidth() const { return _maxWidth; }
    void setMaxWidth(CGFloat width) { _maxWidth = width; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    std::shared_ptr<NSTableView> tableView() const { return _tableView.lock(); }

private:
    friend class NSTableView;
    std::string _identifier;
    std::string _title;
    CGFloat _width = 100;
    CGFloat _minWidth = 10;
    CGFloat _maxWidth = 100000;
    bool _hidden = false;
    // Weak because the table owns its columns through shared pointers, and owning links both ways
    // would keep both alive.
    std::weak_ptr<NSTableView> _tableView;
};
