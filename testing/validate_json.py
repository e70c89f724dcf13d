#!/usr/bin/env python3
"""validate_json.py SCHEMA FILE...: checks that SCHEMA is a JSON Schema (draft 2020-12) and that
each FILE is strict UTF-8 JSON, with no raw control character in a string, that the schema
accepts. Prints "FILE: valid" for each, or what is wrong and exits 1."""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = False
    for path in sys.argv[2:]:
        with open(path, "rb") as file:
            text = file.read().decode("utf-8", errors="strict")
        document = json.loads(text)  # strict: a raw control character in a string is an error
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
        for error in errors[:5]:
            print(f"{path}: {'/'.join(map(str, error.path))}: {error.message}")
        failed = failed or bool(errors)
        if not errors:
            print(f"{path}: valid")
    sys.exit(1 if failed else 0)


main()
