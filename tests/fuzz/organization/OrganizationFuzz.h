#pragma once

#include "FileTrans/Connection/ZelkManagerServerOperation.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Parses arbitrary bytes as the organisation web service's reply (or its
// cached copy) and walks what was built, as the tree view does. Shared by
// the libFuzzer target and the organisation unit test.
namespace OrganizationFuzz {

// Counts the nodes and the records they list below a head.
inline int walk(const ST_OrganizationNode *head, int depth)
{
    int nodes = 0;
    for (const ST_OrganizationNode *n = head; n; n = n->next) {
        ++nodes;
        // Reads every record a node lists, so a freed or foreign one shows.
        for (const ST_EmployeeInfo *e : n->employees)
            nodes += e->employeeId.size() >= 0 ? 1 : 0;
        if (n->children)
            nodes += walk(n->children, depth + 1);
    }
    return nodes;
}

// Returns the number of employees read; -1 when the reply held no
// organisation.
inline int run(const uint8_t *data, size_t size)
{
    static const ZelkManagerServerOperation operation(QStringLiteral("C1"), QStringLiteral("Firm"));
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QSharedPointer<ZelkOrganizationLoad> load = operation.parseOrganization(reply);
    walk(load->root(), 0);
    return load->isParsed() ? load->employees().size() : -1;
}

} // namespace OrganizationFuzz
