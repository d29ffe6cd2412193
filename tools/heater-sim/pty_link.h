#pragma once

#include <filesystem>
#include <string>

namespace hp::sim {

// A pseudo-terminal whose slave side a panel opens through a symlink such as ports/COM1.
class PtyLink {
public:
    explicit PtyLink(std::filesystem::path link_path);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Opens a new pseudo-terminal (slave raw, 9600 8N1) and points the link at its slave,
    // creating the link's folder when needed. An existing link is replaced when it is stale
    // (dangling, or pointing at a pseudo-terminal); anything else is left alone and fails.
    bool Open(std::string& error);

    // Hangs up and removes the link if it still points where this object put it, as a
    // pulled adapter's device node goes away. A link left on the freed pseudo-terminal
    // would lead the panel to whichever terminal gets that number next.
    void Close();

    bool is_open() const { return master_ >= 0; }
    int master_fd() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }
    const std::filesystem::path& link_path() const { return link_path_; }

    // Bytes written to the panel that it has not read yet.
    int Backlog() const;

private:
    bool CheckExistingLink(std::string& error) const;
    // Closes the master: the panel's side sees a hang-up and the slave device vanishes.
    void Hangup();

    std::filesystem::path link_path_;
    std::string slave_path_;
    int master_ = -1;
    // Held open so the master does not report a hang-up while no panel has the slave open.
    int keeper_ = -1;
    std::string linked_target_;
};

}  // namespace hp::sim
