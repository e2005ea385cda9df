#!/usr/bin/env python3
"""Tells Snakemake the state of one SLURM job: running, success or failed.

    status.py JOBID

JOBID is what `sbatch --parsable` printed: "ID", or "ID;CLUSTER" when the
job went to another cluster. The state comes from sacct, or from scontrol
when sacct knows nothing of the job (accounting disabled, or the job too new
for it). Without this command Snakemake learns that a job ended only from
the marker files its job script writes, and a job that SLURM kills at its
time limit dies before it writes one: Snakemake would wait for ever.

Always exits with status 0 and prints exactly one word: Snakemake stops the
whole workflow when a status command fails. Whatever cannot be learnt now is
"running", and Snakemake asks again on its next round.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

# Seconds that one sacct or scontrol call may take before it is killed.
COMMAND_TIMEOUT = 10
# Rounds of asking when neither command answers at all, and the pause
# between them; a call of this script ends within about a minute.
ROUNDS = 3
PAUSE = 1

SUCCESS = {"COMPLETED"}
# States of a job that has not ended, or that SLURM will run again.
RUNNING = {
    "PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "STOPPED",
    "REQUEUED", "REQUEUE_FED", "REQUEUE_HOLD", "RESV_DEL_HOLD", "RESIZING",
    "SIGNALING", "STAGE_OUT", "POWER_UP_NODE", "UPDATE_DB",
}
# PREEMPTED is the state of a job that preemption ended, but sacct may show
# it too for a job that SLURM requeues after preemption. So sacct's PREEMPTED
# is checked with scontrol, which shows the job's live state (PENDING again
# when it was requeued); a job that scontrol shows as PREEMPTED, or no longer
# knows, has ended. Taking it for running would leave Snakemake waiting for
# a job that never ends.
PREEMPTED = "PREEMPTED"
FAILED = {
    "FAILED", "TIMEOUT", "CANCELLED", "NODE_FAIL", "OUT_OF_MEMORY", "BOOT_FAIL",
    "DEADLINE", "REVOKED", "SPECIAL_EXIT", "LAUNCH_FAILED", "RECONFIG_FAIL", PREEMPTED,
}


def run(arguments):
    """Standard output, standard error and exit status of a command, or None
    when it is missing or does not end in time."""
    try:
        # A session of its own, so that a timeout kills whatever it started.
        process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
    except OSError:
        return None
    try:
        out, err = process.communicate(timeout=COMMAND_TIMEOUT)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            process.communicate(timeout=2)
        except subprocess.TimeoutExpired:
            pass
        return None
    return (out.decode("utf-8", "replace"), err.decode("utf-8", "replace"), process.returncode)


def first_word(state):
    # "CANCELLED by 123"; a "+" marks a state that a narrow column cut short.
    words = state.split()
    return words[0].rstrip("+").upper() if words else ""


def sacct_state(job, cluster):
    """The job's state in the accounting, "" when it holds no record of the
    job yet, None when sacct fails."""
    arguments = ["sacct"]
    if cluster:
        arguments.append("--clusters=" + cluster)
    arguments += ["-j", job, "-X", "--noheader", "--parsable2", "--format=State"]
    result = run(arguments)
    if result is None or result[2] != 0:
        return None
    lines = [line for line in result[0].splitlines() if line.strip()]
    # The last line is the latest record when SLURM has given the same id to
    # an earlier job.
    return first_word(lines[-1]) if lines else ""


def scontrol_state(job, cluster):
    """The job's state in the controller, "" when the controller does not
    know the job, None when scontrol fails."""
    arguments = ["scontrol"]
    if cluster:
        arguments.append("--clusters=" + cluster)
    arguments += ["show", "job", job]
    result = run(arguments)
    if result is None:
        return None
    out, err, status = result
    if status != 0:
        return "" if "invalid job id" in (out + err).lower() else None
    found = re.search(r"\bJobState=(\S+)", out)
    return first_word(found.group(1)) if found else None


def meaning(state):
    if state in SUCCESS:
        return "success"
    if state in FAILED:
        return "failed"
    # RUNNING, and states that a later SLURM may add: the job is asked
    # about again on the next round.
    return "running"


def status(job, cluster):
    if not shutil.which("sacct") and not shutil.which("scontrol"):
        sys.stderr.write("status.py: neither sacct nor scontrol is on the PATH; "
                         "taking job %s for running\n" % job)
        return "running"
    for round_number in range(ROUNDS):
        if round_number:
            time.sleep(PAUSE)
        from_sacct = sacct_state(job, cluster)
        if from_sacct and from_sacct != PREEMPTED:
            return meaning(from_sacct)
        from_scontrol = scontrol_state(job, cluster)
        if from_scontrol:
            return meaning(from_scontrol)
        if from_sacct:
            return meaning(from_sacct)
        if from_sacct is not None or from_scontrol is not None:
            # Known to neither: the job was only just submitted.
            return "running"
    sys.stderr.write("status.py: neither sacct nor scontrol tells the state of job %s; "
                     "taking it for running\n" % job)
    return "running"


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: status.py JOBID\n")
        return 2
    job, _, cluster = argv[1].strip().partition(";")
    if not re.fullmatch(r"\d+", job):
        # No SLURM command can tell the state of such a job: taking it for
        # running would wait for ever.
        sys.stderr.write("status.py: %r is not a SLURM job id\n" % argv[1])
        print("failed")
        return 0
    print(status(job, cluster.strip()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
