#pragma once

#include "store/PersistentModel.h"

#include <algorithm>
#include <memory>
#include <vector>

// The records of one kind of pending work (inserted, changed or deleted), in the order they
// joined it. Each record is in at most one such list; it knows its place there, so leaving the
// list costs the same for the first record as for the forty-thousandth (a journal deleted with
// all its edited entries, an import undone). Left places are reclaimed once they outnumber the
// records. Positions (size(), indexOf()) count records only, never left places.
class PendingList {
public:
    void append(std::shared_ptr<PersistentModel> model) {
        model->m_pendingSlot = m_slots.size();
        m_slots.push_back(std::move(model));
        ++m_count;
    }

    // Puts `models` ahead of every record in the list, in their order.
    void prepend(const std::vector<std::shared_ptr<PersistentModel>>& models) {
        if (models.empty())
            return;
        std::vector<std::shared_ptr<PersistentModel>> merged;
        merged.reserve(models.size() + m_count);
        merged.insert(merged.end(), models.begin(), models.end());
        for (auto& slot : m_slots) {
            if (slot)
                merged.push_back(std::move(slot));
        }
        m_slots = std::move(merged);
        m_count = m_slots.size();
        renumber();
    }

    // The record leaves the list; false (and nothing changes) when it is not in it.
    bool remove(const PersistentModel* model) {
        if (!contains(model))
            return false;
        m_slots[model->m_pendingSlot].reset();
        --m_count;
        if (m_slots.size() > 64 && m_count < m_slots.size() / 2)
            compact();
        return true;
    }

    bool contains(const PersistentModel* model) const {
        return model && model->m_pendingSlot < m_slots.size() && m_slots[model->m_pendingSlot].get() == model;
    }

    // Where the record stands among the records (-1 when it is not in the list). Walks the list.
    qsizetype indexOf(const PersistentModel* model) const {
        if (!contains(model))
            return -1;
        qsizetype index = 0;
        for (size_t i = 0; i < model->m_pendingSlot; ++i)
            index += m_slots[i] ? 1 : 0;
        return index;
    }

    // The last record (null when empty), and its leaving.
    std::shared_ptr<PersistentModel> back() const {
        for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it) {
            if (*it)
                return *it;
        }
        return nullptr;
    }
    void popBack() {
        while (!m_slots.empty() && !m_slots.back())
            m_slots.pop_back();
        if (m_slots.empty())
            return;
        m_slots.pop_back();
        --m_count;
    }

    // Takes the first `n` records (fewer if the list is shorter) out of the list, in order.
    std::vector<std::shared_ptr<PersistentModel>> takeFront(size_t n) {
        std::vector<std::shared_ptr<PersistentModel>> taken;
        taken.reserve(std::min(n, m_count));
        for (auto& slot : m_slots) {
            if (taken.size() == n)
                break;
            if (slot)
                taken.push_back(std::move(slot));
        }
        m_count -= taken.size();
        compact();
        return taken;
    }

    // Takes the records for which `leaves` holds out of the list, in one pass, calling
    // `leaving` on each (in order) before it goes.
    template <class Leaves, class Leaving> void removeIf(Leaves&& leaves, Leaving&& leaving) {
        size_t next = 0;
        for (auto& slot : m_slots) {
            if (!slot)
                continue;
            if (leaves(*slot)) {
                leaving(*slot);
                slot.reset();
                --m_count;
                continue;
            }
            slot->m_pendingSlot = next;
            m_slots[next++] = std::move(slot);
        }
        m_slots.resize(next);
    }

    // Puts the records back in the order of `key` (stable), for records that came back out of
    // turn.
    template <class Key> void sortBy(Key&& key) {
        compact();
        std::stable_sort(m_slots.begin(), m_slots.end(),
                         [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
        renumber();
    }

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }

    // Calls `visit` with each record in order. The list must not change meanwhile.
    template <class Visit> void forEach(Visit&& visit) const {
        for (const auto& slot : m_slots) {
            if (slot)
                visit(slot);
        }
    }
    // Calls `visit` with each record in order until it returns false.
    template <class Visit> void forEachWhile(Visit&& visit) const {
        for (const auto& slot : m_slots) {
            if (slot && !visit(slot))
                return;
        }
    }

    // The records, in order.
    std::vector<std::shared_ptr<PersistentModel>> items() const {
        std::vector<std::shared_ptr<PersistentModel>> result;
        result.reserve(m_count);
        forEach([&](const std::shared_ptr<PersistentModel>& model) { result.push_back(model); });
        return result;
    }

    // Empties the list and hands its records over, in order.
    std::vector<std::shared_ptr<PersistentModel>> take() {
        std::vector<std::shared_ptr<PersistentModel>> result = items();
        clear();
        return result;
    }

    void clear() {
        m_slots.clear();
        m_count = 0;
    }

private:
    void compact() {
        size_t next = 0;
        for (auto& slot : m_slots) {
            if (!slot)
                continue;
            slot->m_pendingSlot = next;
            m_slots[next++] = std::move(slot);
        }
        m_slots.resize(next);
    }
    void renumber() {
        for (size_t i = 0; i < m_slots.size(); ++i)
            m_slots[i]->m_pendingSlot = i;
    }

    std::vector<std::shared_ptr<PersistentModel>> m_slots;
    size_t m_count = 0;
};
