"""Prints what Python's own `ast` says of a file, in the shape of the analysis worker's records."""

import ast
import json
import sys

with open(sys.argv[1], encoding="utf-8") as file:
    source = file.read()
tree = ast.parse(source)


def nodes(root, *kinds):
    return [node for node in ast.walk(root) if isinstance(node, kinds)]


def segment(node):
    return ast.get_source_segment(source, node) if node else ""


def docstring(node):
    return (ast.get_docstring(node) or "")[:200]


def complexity(function):
    branches = nodes(function, ast.If, ast.While, ast.For, ast.AsyncFor, ast.ExceptHandler,
                     ast.Assert, ast.ListComp, ast.SetComp, ast.DictComp, ast.GeneratorExp)
    total = 1 + len(branches) + sum(len(node.values) - 1 for node in nodes(function, ast.BoolOp))
    return {"name": function.name, "line": function.lineno, "complexity": total,
            "rating": "ABCF"[sum(total > bound for bound in (5, 10, 20))]}


def callees(function):
    called = (call.func for call in nodes(function, ast.Call))
    return sorted({getattr(func, "id", None) or getattr(func, "attr", None) for func in called} - {None})


def describe_function(node):
    return {"name": node.name,
            "type": "function" if isinstance(node, ast.FunctionDef) else "async_function",
            "line": node.lineno, "end_line": node.end_lineno,
            "args": [{"name": a.arg, "annotation": segment(a.annotation)} for a in node.args.args],
            "return_type": segment(node.returns),
            "decorators": [segment(decorator) for decorator in node.decorator_list],
            "docstring": docstring(node),
            "is_method": any(node in owner.body for owner in classes)}


def describe_class(node):
    methods = [statement.name for statement in node.body if statement in functions]
    return {"name": node.name, "line": node.lineno, "end_line": node.end_lineno,
            "bases": [segment(base) for base in node.bases], "methods": methods,
            "attributes": [target.id for statement in node.body if isinstance(statement, ast.Assign)
                           for target in statement.targets if isinstance(target, ast.Name)],
            "docstring": docstring(node), "method_count": len(methods)}


def describe_import(node, alias):
    if isinstance(node, ast.Import):
        return {"module": alias.name, "alias": alias.asname, "line": node.lineno, "type": "import"}
    return {"module": node.module or "", "name": alias.name, "alias": alias.asname,
            "line": node.lineno, "type": "from_import"}


functions = nodes(tree, ast.FunctionDef, ast.AsyncFunctionDef)
classes = nodes(tree, ast.ClassDef)
json.dump({"functions": [describe_function(node) for node in functions],
           "classes": [describe_class(node) for node in classes],
           "imports": [describe_import(node, alias)
                       for node in nodes(tree, ast.Import, ast.ImportFrom) for alias in node.names],
           "complexity": [complexity(node) for node in functions],
           "call_graph": {node.name: callees(node) for node in functions}}, sys.stdout)
