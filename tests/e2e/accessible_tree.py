#!/usr/bin/python3
"""Prints what screen readers are told of an application's windows, one object a line:
depth, role, name, and the value range and labels where there are any, tab-separated."""
import sys

import pyatspi


def describe(obj):
    fields = [obj.getRoleName(), obj.name]
    try:
        value = obj.queryValue()
        fields.append("value %g of %g..%g" % (value.currentValue, value.minimumValue,
                                              value.maximumValue))
    except NotImplementedError:
        pass
    labels = [relation.getTarget(i).name
              for relation in obj.getRelationSet()
              if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
              for i in range(relation.getNTargets())]
    if labels:
        fields.append("labelled by " + ", ".join(labels))
    return fields


def walk(obj, depth):
    print("\t".join([str(depth)] + describe(obj)))
    for child in obj:
        if child is not None:
            walk(child, depth + 1)


def main():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == sys.argv[1]:
            walk(app, 0)
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
