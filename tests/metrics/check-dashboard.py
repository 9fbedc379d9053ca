#!/usr/bin/env python3
"""The Grafana dashboard of docs/: every query in it (each panel target's
expr, and the metric selector of each template variable's label_values())
must parse as PromQL, which promtool checks as recording rules, and every
hvi_lab_* name in it must be one the monitor exports. Grafana's own
variables are given fixed values first. Exit 77 (skipped) without promtool.

Usage: check-dashboard.py DASHBOARD.json METRICSBOARD.cpp
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What Grafana puts in place of its built-in variables, and of the
# dashboard's own ($instance, ${sensor}, [[x]]).
BUILTINS = {"__rate_interval": "5m", "__interval": "1m", "__range": "1h", "__interval_ms": "60000",
            "__range_s": "3600"}
VARIABLE = re.compile(r"\$\{(\w+)(?::\w+)?\}|\$(\w+)|\[\[(\w+)\]\]")


def substitute(expr):
    def value(m):
        name = m.group(1) or m.group(2) or m.group(3)
        return BUILTINS.get(name, "x")
    return VARIABLE.sub(value, expr)


def queries(node, where, out):
    """Every panel target's expr, with where it is."""
    if isinstance(node, dict):
        title = node.get("title", where)
        for key, child in node.items():
            if key == "expr" and isinstance(child, str):
                out.append((title, child))
            elif key != "templating":
                queries(child, title, out)
    elif isinstance(node, list):
        for child in node:
            queries(child, where, out)


def variable_queries(dashboard, out):
    for var in dashboard.get("templating", {}).get("list", []):
        if var.get("type") != "query":
            continue
        q = var.get("query")
        q = q.get("query", "") if isinstance(q, dict) else (q or "")
        m = re.fullmatch(r"\s*label_values\((.*),\s*\w+\s*\)\s*", q) or re.fullmatch(r"\s*query_result\((.*)\)\s*", q)
        if not m:
            out.append(("variable " + var.get("name", "?"), "unreadable variable query: " + q))
            continue
        out.append(("variable " + var.get("name", "?"), m.group(1)))


def main():
    dashboard_path, board_source = sys.argv[1], sys.argv[2]
    promtool = shutil.which("promtool")
    if not promtool:
        print("promtool not found (Debian package: prometheus)")
        return 77
    with open(dashboard_path, encoding="utf-8") as f:
        dashboard = json.load(f)
    with open(board_source, encoding="utf-8") as f:
        exported = {"hvi_lab_" + n for n in re.findall(r'(?:family|perSensor|perMonitor)\(\s*"([a-z_]+)"', f.read())}

    found = []
    queries(dashboard.get("panels", []), "dashboard", found)
    variable_queries(dashboard, found)
    problems = []
    panels = [p for p in dashboard.get("panels", []) if p.get("type") != "row"]
    if not panels:
        problems.append("no panels")
    for p in panels:
        if not any(t.get("expr", "").strip() for t in p.get("targets", [])):
            problems.append(f"panel '{p.get('title')}' has no query")
    ids = [p.get("id") for p in dashboard.get("panels", [])]
    if len(ids) != len(set(ids)):
        problems.append("panel ids repeat")

    rules = []
    for i, (where, expr) in enumerate(found):
        fixed = substitute(expr)
        if "$" in fixed or not fixed.strip():
            problems.append(f"{where}: '{expr}' keeps a variable or is empty")
        for name in set(re.findall(r"\bhvi_lab_\w+", fixed)):
            if name not in exported:
                problems.append(f"{where}: {name} is not a metric of the monitor")
        rules.append({"record": f"dashboard:query_{i}", "expr": fixed})
    # YAML reads JSON.
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "dashboard-queries.yml")
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"groups": [{"name": "dashboard", "rules": rules}]}, f, ensure_ascii=False, indent=1)
        check = subprocess.run([promtool, "check", "rules", path], capture_output=True, text=True)
        print(check.stdout + check.stderr)
        if check.returncode != 0:
            problems.append("promtool rejects a query")
    print(f"{len(found)} queries in {len(panels)} panels")
    for p in problems:
        print("problem:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
