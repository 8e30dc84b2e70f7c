#!/usr/bin/env bash
# Not written yet.
exit 77
