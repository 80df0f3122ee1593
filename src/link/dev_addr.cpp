/*
 * Keeps the registry of devices and the addresses each can be reached by; the transport work goes
 * through the function table of the address type. The list lock of g_devs guards device lookups
 * and all insertions, while a device's address list only grows at its head and is walked without
 * that lock. Sending picks the connected address of highest priority and holds that address's send
 * lock. dev_addr_init has to come before devices are added, and device or address pointers must
 * not be used after dev_addr_deinit.
 */
#include "link/dev_addr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/clog.h"
#include "foundation/ex_mem.h"

namespace {

CList *g_devs;  // the manager: devices in creation order; its list lock is the manager lock
// Slots never move, so an address keeps a pointer to its type and types are compared by pointer.
dev_addr_type g_types[DEV_ADDR_TYPE_NUM];
std::atomic<uint32_t> g_accept{0};
std::atomic<uint16_t> g_local_class{0};
std::atomic<dev_addr_change_cb> g_change_cb{nullptr};
std::atomic<dev_addr_connect_cb> g_connect_cb{nullptr};

// Returns a copy that the caller owns and releases with ex_free; s must not be null.
char *dup_text(const char *s)
{
    size_t n = strlen(s) + 1;
    auto *p = static_cast<char *>(ex_malloc(n));
    memcpy(p, s, n);
    return p;
}

// The item owns its value whether it was duplicated or taken over, so it is freed here in both
// cases. No lock is taken: nobody may still be using the item.
void item_free(dev_addr_item *item)
{
    cobj_free(item->value);
    sem_free(item->connect_lock);
    sem_free(item->send_lock);
    sem_free(item->recv_lock);
    cmd_recv_state_clear(&item->rs);
    ex_free(item);
}

// Reached through dev_addr_dev_type. Frees the device together with its addresses and aliases, so
// item pointers lent out earlier die with it.
void dev_release(void *payload)
{
    auto *dev = static_cast<dev_addr_dev *>(payload);
    if (dev == nullptr)
        return;
    dev_addr_item *it = dev->addrs.load(std::memory_order_acquire);
    while (it != nullptr) {
        // Read before item_free, which releases the memory that holds the link.
        dev_addr_item *next = it->next;
        item_free(it);
        it = next;
    }
    list_free(dev->aliases);
    sem_free(dev->lock);
    ex_free(dev->name);
    // Counterpart of the placement new in mgr_add: the destructor is run by hand, then the raw
    // memory goes back to ex_free.
    dev->~dev_addr_dev();
    ex_free(dev);
}

int dev_print(const void *payload, FILE *f)
{
    return fprintf(f, "%s", static_cast<const dev_addr_dev *>(payload)->name);
}

dev_addr_dev *payload_dev(const CObj *obj) { return static_cast<dev_addr_dev *>(obj->payload); }

// Takes the alias list's lock itself. find_locked calls it with the manager lock held, so the
// order is manager lock first, alias lock second; code holding an alias lock must not go for the
// manager lock.
bool alias_contains(dev_addr_dev *dev, const char *name)
{
    CObj key;
    cobj_str_init(&key, name);
    list_lock(dev->aliases);
    bool found = list_contains(dev->aliases, &key);
    list_unlock(dev->aliases);
    return found;
}

// Manager lock held.
dev_addr_dev *find_locked(const char *name, bool aliases)
{
    // An alias outranks an own name. With a device A and a later device B that has the alias "A",
    // a search for "A" with aliases returns B, so an own-name match is only remembered while the
    // scan goes on. Without aliases the first match ends it.
    dev_addr_dev *own = nullptr;
    for (CListNode *n = g_devs->head; n != nullptr; n = n->next) {
        dev_addr_dev *dev = payload_dev(n->item);
        if (aliases && alias_contains(dev, name))
            return dev;
        if (own == nullptr && strcmp(dev->name, name) == 0) {
            own = dev;
            if (!aliases)
                break;
        }
    }
    return own;
}

// Search and creation happen under one hold of the manager lock, so two callers with the same name
// get the same device. With aliases set, a name that is already some device's alias returns that
// device instead of creating one.
dev_addr_dev *mgr_add(const char *name, uint16_t cls, bool aliases)
{
    if (name == nullptr || g_devs == nullptr)
        return nullptr;
    list_lock(g_devs);
    dev_addr_dev *dev = find_locked(name, aliases);
    if (dev == nullptr) {
        // The device holds atomics, which need construction, so the object is built in place in
        // the raw memory.
        void *mem = ex_malloc(sizeof(dev_addr_dev));
        dev = new (mem) dev_addr_dev();
        dev->name = dup_text(name);
        dev->dev_class.store(cls, std::memory_order_relaxed);
        dev->aliases = list_new();
        dev->lock = sem_new_mutex();
        dev->cmd_idx = 0;
        dev->addrs.store(nullptr, std::memory_order_relaxed);
        dev->losses.store(0, std::memory_order_relaxed);
        list_push_back(g_devs, cobj_new(dev, &dev_addr_dev_type));
        CLOG_INFO("dev addr mgr add %s, cnt=%d", name, int(list_count(g_devs)));
    } else if (cls != 0) {
        // A caller that passes 0 leaves the stored class alone; another value replaces it.
        dev->dev_class.store(cls, std::memory_order_relaxed);
    }
    list_unlock(g_devs);
    return dev;
}

// Gives null for an index outside the table; callers that use the slot test for that.
dev_addr_type *slot(uint8_t index)
{
    return index < DEV_ADDR_TYPE_NUM ? &g_types[index] : nullptr;
}

// A type without an is_connected function counts as not connected, so its addresses are never
// picked for sending.
bool item_connected(const dev_addr_item *item)
{
    auto fn = item->type->ops.is_connected;
    return fn != nullptr && fn(item->value);
}

// Manager lock held (insertions happen only under it).
dev_addr_item *find_item_locked(dev_addr_dev *dev, const dev_addr_type *type, const CObj *value)
{
    // The type is compared first, so cobj_equal only meets values of the same address type.
    for (dev_addr_item *it = dev->addrs.load(std::memory_order_acquire); it != nullptr; it = it->next) {
        if (it->type == type && (value == nullptr || cobj_equal(it->value, value)))
            return it;
    }
    return nullptr;
}

// A connect may block for seconds: never under the manager lock, nor under the send lock, which a
// sender may hold for as long as its peer is slow to take bytes. A connected address needs nothing
// (discovery asks with every reply); the re-check under the connect lock lets only one of several
// racing callers connect.
void connect_item(dev_addr_item *item)
{
    auto fn = item->type->ops.connect;
    if (fn == nullptr || item_connected(item))
        return;
    bool made = false;
    sem_down(item->connect_lock);
    if (!item_connected(item)) {
        fn(item, item->value);
        made = item_connected(item);
    }
    sem_up(item->connect_lock);
    // made is true only for the caller whose own attempt brought the connection up, so racing
    // callers do not report it twice. The callback runs after connect_lock is released.
    if (made)
        dev_addr_notify_connect(item);
}

// Returns the existing item when the device already has this value under this type, otherwise adds
// one. A requested connect is tried in both cases, after the manager lock is released.
dev_addr_item *add_addr(dev_addr_dev *dev, uint8_t type_index, CObj *value, bool takeover, bool connect)
{
    dev_addr_type *type = slot(type_index);
    // A slot without a name is a type that has not been registered, and no address can be added
    // for it.
    if (dev == nullptr || value == nullptr || type == nullptr || type->name == nullptr || g_devs == nullptr)
        return nullptr;
    list_lock(g_devs);
    dev_addr_item *item = find_item_locked(dev, type, value);
    if (item == nullptr) {
        item = static_cast<dev_addr_item *>(ex_malloc(sizeof(dev_addr_item)));
        item->type = type;
        // A new item always owns its value: the caller's object itself with takeover, a duplicate
        // without.
        item->value = takeover ? value : cobj_dup(value);
        item->connect_lock = sem_new_mutex();
        item->send_lock = sem_new_mutex();
        item->recv_lock = sem_new_mutex();
        item->dev = dev;
        // Insertions happen only under the manager lock, so a relaxed read of the head is enough
        // here. The release store below pairs with the acquire loads of the walkers, which then
        // see the item's fields filled in.
        item->next = dev->addrs.load(std::memory_order_relaxed);
        // Senders walk the list without a lock: publish only the finished item.
        dev->addrs.store(item, std::memory_order_release);
        CLOG_INFO("%s add address, type:%s", dev->name, type->name);
    }
    list_unlock(g_devs);
    if (connect)
        connect_item(item);
    return item;
}

// Builds a list of copied names that the caller frees. Each chosen device gives its aliases and
// then its own name, so one with two aliases adds three entries. A null choose takes every device.
// choose runs under the manager lock.
CList *list_names(bool (*choose)(dev_addr_dev *))
{
    CList *out = list_new();
    if (g_devs == nullptr)
        return out;
    list_lock(g_devs);
    for (CListNode *n = g_devs->head; n != nullptr; n = n->next) {
        dev_addr_dev *dev = payload_dev(n->item);
        if (choose != nullptr && !choose(dev))
            continue;
        list_lock(dev->aliases);
        for (CListNode *a = dev->aliases->head; a != nullptr; a = a->next)
            list_push_back(out, cobj_str_new(cobj_str_get(a->item)));
        list_unlock(dev->aliases);
        list_push_back(out, cobj_str_new(dev->name));
    }
    list_unlock(g_devs);
    return out;
}

// Takes no lock itself, which lets list_names and dev_addr_notify_change call it while they hold
// the manager lock.
bool any_connected(dev_addr_dev *dev)
{
    for (dev_addr_item *it = dev->addrs.load(std::memory_order_acquire); it != nullptr; it = it->next) {
        if (item_connected(it))
            return true;
    }
    return false;
}

bool any_online_idle(dev_addr_dev *dev)
{
    for (dev_addr_item *it = dev->addrs.load(std::memory_order_acquire); it != nullptr; it = it->next) {
        auto fn = it->type->ops.is_online_idle;
        if (fn != nullptr && fn(it->value))
            return true;
    }
    return false;
}

}  // namespace

const CObjType dev_addr_dev_type = {
    "Addr", sizeof(dev_addr_dev), 0, dev_print, nullptr, dev_release, nullptr, nullptr, nullptr,
};

// A repeated call keeps the devices and the registered types, but clears the accepted classes and
// the local class.
void dev_addr_init()
{
    g_local_class.store(0);
    if (g_devs == nullptr)
        g_devs = list_new();
    for (uint32_t i = 0; i < DEV_ADDR_TYPE_NUM; ++i)
        g_types[i].index = uint8_t(i);
    g_accept.store(0);
}

// With g_devs null, later lookups and adds return early. That test is made without a lock, so
// threads using this layer have to be finished before this call.
void dev_addr_deinit()
{
    list_free(g_devs);
    g_devs = nullptr;
}

// Fills or replaces a slot. Addresses already added point at the slot and use the new functions at
// once. Nothing is locked here, so registration belongs before the type is in use.
void dev_addr_type_regist(uint8_t index, const char *name, uint8_t priority, const dev_addr_ops *ops)
{
    dev_addr_type *t = slot(index);
    if (t == nullptr)
        return;
    // The old text is freed only after the new copy exists, so passing in the slot's own current
    // name works.
    char *old = t->name;
    t->name = name != nullptr ? dup_text(name) : nullptr;
    ex_free(old);
    t->priority = priority;
    if (ops != nullptr)
        t->ops = *ops;
    else
        t->ops = dev_addr_ops{};
    // Every registration resets the flag, so dev_addr_type_set_stream has to be called afterwards.
    t->stream.store(false);
}

void dev_addr_type_set_stream(uint8_t index, bool stream)
{
    if (dev_addr_type *t = slot(index))
        t->stream.store(stream);
}

dev_addr_type *dev_addr_type_get(uint8_t index) { return slot(index); }

dev_addr_dev *dev_addr_mgr_add(const char *name, uint16_t cls) { return mgr_add(name, cls, true); }

// Ignores aliases: a device is created even when the name is already an alias of another one.
dev_addr_dev *dev_addr_mgr_add_own(const char *name, uint16_t cls) { return mgr_add(name, cls, false); }

dev_addr_dev *dev_addr_find_dev(const char *name)
{
    if (name == nullptr || g_devs == nullptr)
        return nullptr;
    list_lock(g_devs);
    dev_addr_dev *dev = find_locked(name, true);
    list_unlock(g_devs);
    return dev;
}

dev_addr_dev *dev_addr_find_dev_own(const char *name)
{
    if (name == nullptr || g_devs == nullptr)
        return nullptr;
    list_lock(g_devs);
    dev_addr_dev *dev = find_locked(name, false);
    list_unlock(g_devs);
    return dev;
}

const char *dev_addr_dev_name(const dev_addr_dev *dev) { return dev != nullptr ? dev->name : nullptr; }

uint16_t dev_addr_get_class(const dev_addr_dev *dev)
{
    return dev != nullptr ? dev->dev_class.load(std::memory_order_relaxed) : 0;
}

// Counts 1, 2 and so on up to 65535 and then goes back to 1, so 0 is never handed out. The device
// lock keeps two senders from getting the same number; dev must not be null.
uint16_t dev_addr_next_cmd_idx(dev_addr_dev *dev)
{
    sem_down(dev->lock);
    dev->cmd_idx = dev->cmd_idx == 0xFFFF ? 1 : uint16_t(dev->cmd_idx + 1);
    uint16_t idx = dev->cmd_idx;
    sem_up(dev->lock);
    return idx;
}

// The test and the insertion share one hold of the alias lock, so an alias is stored once even
// when two threads add it together. The key on the stack serves only for comparing; the list gets
// its own string object.
void dev_addr_alias_add(dev_addr_dev *dev, const char *name)
{
    if (dev == nullptr || name == nullptr)
        return;
    CObj key;
    cobj_str_init(&key, name);
    list_lock(dev->aliases);
    if (!list_contains(dev->aliases, &key))
        list_push_back(dev->aliases, cobj_str_new(name));
    list_unlock(dev->aliases);
}

void dev_addr_alias_del(dev_addr_dev *dev, const char *name)
{
    if (dev == nullptr || name == nullptr)
        return;
    CObj key;
    cobj_str_init(&key, name);
    list_lock(dev->aliases);
    list_remove(dev->aliases, &key);
    list_unlock(dev->aliases);
}

void dev_addr_alias_clear(dev_addr_dev *dev)
{
    if (dev == nullptr)
        return;
    list_lock(dev->aliases);
    list_clear(dev->aliases, true);
    list_unlock(dev->aliases);
}

bool dev_addr_has_alias(dev_addr_dev *dev, const char *name)
{
    return dev != nullptr && name != nullptr && alias_contains(dev, name);
}

// Needs a connected address and, when a name is given, that the device still goes by it as own
// name or alias. A null or empty name skips the second test.
bool dev_addr_is_online(dev_addr_dev *dev, const char *name)
{
    if (dev == nullptr || !any_connected(dev))
        return false;
    return name == nullptr || name[0] == '\0' || strcmp(name, dev->name) == 0 || alias_contains(dev, name);
}

// An unknown name yields a null device and so false. The name is tested again inside, so an alias
// removed between the two calls also gives false.
bool dev_addr_is_online_by_name(const char *name)
{
    return dev_addr_is_online(dev_addr_find_dev(name), name);
}

CList *dev_addr_list_all() { return list_names(nullptr); }
CList *dev_addr_list_online() { return list_names(any_connected); }
CList *dev_addr_list_online_idle() { return list_names(any_online_idle); }
void dev_addr_list_free(CList *list) { list_free(list); }

// Filter 0 takes every address. With another filter the type's matches_state decides, and types
// without that function are left out. Both callbacks run under the manager lock.
void dev_addr_set_state_all(uint32_t filter)
{
    if (g_devs == nullptr)
        return;
    list_lock(g_devs);
    for (CListNode *n = g_devs->head; n != nullptr; n = n->next) {
        dev_addr_dev *dev = payload_dev(n->item);
        for (dev_addr_item *it = dev->addrs.load(std::memory_order_acquire); it != nullptr; it = it->next) {
            const dev_addr_ops &ops = it->type->ops;
            bool chosen = filter == 0 || (ops.matches_state != nullptr && ops.matches_state(it->value, filter));
            if (chosen && ops.set_state != nullptr)
                ops.set_state(it->value, DEV_ADDR_ST_OFFLINE);
        }
    }
    list_unlock(g_devs);
}

void dev_addr_set_change_cb(dev_addr_change_cb cb) { g_change_cb.store(cb); }

// The transport must have updated the item's state before calling, because the loss is counted by
// looking at all addresses: a device that drops one of two connected addresses counts none, and
// one with nothing left connected counts one per call. The callback runs under the manager lock
// and holds up lookups and adds meanwhile.
void dev_addr_notify_change(dev_addr_item *item)
{
    if (item == nullptr || g_devs == nullptr)
        return;
    list_lock(g_devs);
    if (!any_connected(item->dev))
        item->dev->losses.fetch_add(1);
    dev_addr_change_cb cb = g_change_cb.load();
    if (cb != nullptr)
        cb(item->dev);
    list_unlock(g_devs);
}

uint32_t dev_addr_losses(const dev_addr_dev *dev) { return dev != nullptr ? dev->losses.load() : 0; }

void dev_addr_set_connect_cb(dev_addr_connect_cb cb) { g_connect_cb.store(cb); }

// Unlike dev_addr_notify_change, this calls back without the manager lock.
void dev_addr_notify_connect(dev_addr_item *item)
{
    dev_addr_connect_cb cb = g_connect_cb.load();
    if (cb != nullptr && item != nullptr)
        cb(item->dev);
}

// One bit stands for each class: class 3 sets 1u << 3, which is 8. The range test guards the
// shift, and a class outside it is ignored here and reported as not accepted below.
void dev_addr_accept_class(uint16_t cls)
{
    if (cls < DEV_ADDR_CLASS_NUM)
        g_accept.fetch_or(1u << cls);
}

bool dev_addr_is_class_accepted(uint16_t cls)
{
    return cls < DEV_ADDR_CLASS_NUM && (g_accept.load() & (1u << cls)) != 0;
}

void dev_addr_set_local_class(uint16_t cls) { g_local_class.store(cls); }
uint16_t dev_addr_get_local_class() { return g_local_class.load(); }

dev_addr_item *dev_addr_add(dev_addr_dev *dev, uint8_t type, const CObj *value, bool connect)
{
    // Without takeover add_addr compares and duplicates the value, so the caller keeps its object
    // despite the cast.
    return add_addr(dev, type, const_cast<CObj *>(value), false, connect);
}

dev_addr_item *dev_addr_add_takeover(dev_addr_dev *dev, uint8_t type, CObj *value, bool connect)
{
    return add_addr(dev, type, value, true, connect);
}

// The result is the state after the attempt, so an address that was already connected gives true
// without a new connect.
bool dev_addr_connect_type(dev_addr_dev *dev, uint8_t type)
{
    dev_addr_item *item = dev_addr_get(dev, type);
    if (item == nullptr) {
        // The callers only ask for a type they added; a miss is our fault, not a peer's, and must
        // not end a field session.
        CLOG_ERR("assertion \"obj_addr != NULL\" failed: %s has no address of type %d",
                 dev != nullptr ? dev->name : "(null)", int(type));
        return false;
    }
    connect_item(item);
    return item_connected(item);
}

CObj *dev_addr_item_value(dev_addr_item *item) { return item != nullptr ? item->value : nullptr; }

dev_addr_dev *dev_addr_item_dev(dev_addr_item *item) { return item != nullptr ? item->dev : nullptr; }

// Walks without the manager lock. With a null value the first item of the type matches, which is
// the one added last, since new items go to the head.
dev_addr_item *dev_addr_find(dev_addr_dev *dev, uint8_t type, const CObj *value)
{
    dev_addr_type *t = slot(type);
    if (dev == nullptr || t == nullptr)
        return nullptr;
    for (dev_addr_item *it = dev->addrs.load(std::memory_order_acquire); it != nullptr; it = it->next) {
        if (it->type == t && (value == nullptr || cobj_equal(it->value, value)))
            return it;
    }
    return nullptr;
}

// The same search under the manager lock, so it waits for an insertion in progress.
dev_addr_item *dev_addr_get(dev_addr_dev *dev, uint8_t type)
{
    if (g_devs == nullptr)
        return nullptr;
    list_lock(g_devs);
    dev_addr_item *item = dev_addr_find(dev, type, nullptr);
    list_unlock(g_devs);
    return item;
}

dev_addr_item *dev_addr_find_connected(dev_addr_dev *dev, uint8_t type)
{
    dev_addr_type *t = slot(type);
    if (dev == nullptr || t == nullptr)
        return nullptr;
    for (dev_addr_item *it = dev->addrs.load(std::memory_order_acquire); it != nullptr; it = it->next) {
        if (it->type == t && item_connected(it))
            return it;
    }
    return nullptr;
}

bool dev_addr_is_connected_by(dev_addr_dev *dev, uint8_t type) { return dev_addr_find_connected(dev, type) != nullptr; }

bool dev_addr_item_connected(dev_addr_item *item) { return item != nullptr && item_connected(item); }

// Priorities must exceed 0 to be chosen, and among equals the address added last wins because the
// walk meets it first. With priorities 1, 3 and 2, where 3 is not connected, the result is 2. The
// address may still drop after the return, so senders have to handle a failed send.
dev_addr_item *dev_addr_best_addr(dev_addr_dev *dev)
{
    if (dev == nullptr)
        return nullptr;
    dev_addr_item *best = nullptr;
    uint8_t best_prio = 0;
    for (dev_addr_item *it = dev->addrs.load(std::memory_order_acquire); it != nullptr; it = it->next) {
        if (it->type->priority > best_prio && item_connected(it)) {
            best = it;
            best_prio = it->type->priority;
        }
    }
    return best;
}

namespace {

// The lock keeps the bytes of two senders on one address from mixing. A type without a send
// function gives 0.
int send_over(dev_addr_item *item, const uint8_t *bytes, uint32_t count)
{
    auto fn = item->type->ops.send;
    sem_down(item->send_lock);
    int r = fn != nullptr ? fn(item->value, bytes, count) : 0;
    sem_up(item->send_lock);
    return r;
}

}  // namespace

int dev_addr_send(dev_addr_dev *dev, const uint8_t *bytes, uint32_t count)
{
    dev_addr_item *item = dev_addr_best_addr(dev);
    if (item == nullptr)
        return -int(DEV_ADDR_ERR_NO_ADDR);
    return send_over(item, bytes, count);
}

// The best address is looked up once, so the type tested is the one used for sending.
// DEV_ADDR_NOT_STREAM comes back before a byte has gone out, which leaves the caller free to send
// in another way.
int dev_addr_send_joined(dev_addr_dev *dev, const uint8_t *bytes, uint32_t count)
{
    dev_addr_item *item = dev_addr_best_addr(dev);
    if (item == nullptr)
        return -int(DEV_ADDR_ERR_NO_ADDR);
    if (!item->type->stream.load())
        return DEV_ADDR_NOT_STREAM;
    return send_over(item, bytes, count);
}

// Waits for a send in progress on the chosen address, since it takes the same lock. A type without
// the function reports 1, and no connected address gives the negative error code.
int dev_addr_max_data_len(dev_addr_dev *dev)
{
    dev_addr_item *item = dev_addr_best_addr(dev);
    if (item == nullptr)
        return -int(DEV_ADDR_ERR_NO_ADDR);
    auto fn = item->type->ops.max_data_len;
    sem_down(item->send_lock);
    int r = fn != nullptr ? fn(item->value) : 1;
    sem_up(item->send_lock);
    return r;
}
