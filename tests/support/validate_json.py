#!/usr/bin/env python3
"""Checks d88info's JSON reports against its schema.

    validate_json.py SCHEMA REPORT...

Exits 0 when the schema is a valid JSON Schema and every report follows it;
otherwise prints each violation (file, where, what) and exits 1.
"""
import json
import sys

import jsonschema


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    bad = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        for error in sorted(validator.iter_errors(document), key=lambda e: list(map(str, e.path))):
            where = "/".join(str(p) for p in error.path)
            print(f"{path}: /{where}: {error.message[:300]}")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
