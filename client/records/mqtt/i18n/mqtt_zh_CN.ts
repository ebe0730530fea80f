<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>mqtt::Publisher</name>
    <message>
        <source>&quot;%1&quot; is not a broker&apos;s address: mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX</source>
        <translation>“%1”不是代理服务器地址：mqtt://主机[:端口]/前缀 或 mqtts://主机[:端口]/前缀</translation>
    </message>
    <message>
        <source>a user name or password does not go in the broker&apos;s address, where others see it: give them in a file or the environment</source>
        <translation>用户名和密码不能写在代理服务器地址中（别人会看到）：请放在文件或环境变量中</translation>
    </message>
    <message>
        <source>the broker&apos;s address has a part after its prefix (&quot;?&quot; or &quot;#&quot;)</source>
        <translation>代理服务器地址在前缀之后还有内容（“?”或“#”）</translation>
    </message>
    <message>
        <source>the broker&apos;s port must be 1 to 65535</source>
        <translation>代理服务器端口须为 1 到 65535</translation>
    </message>
    <message>
        <source>the topic prefix &quot;%1&quot; holds &quot;+&quot; or &quot;#&quot;</source>
        <translation>主题前缀“%1”含有“+”或“#”</translation>
    </message>
    <message>
        <source>%1 is set but %2 is not</source>
        <translation>已设置 %1，但未设置 %2</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1：不是普通文件</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1: more than a user name and a password</source>
        <translation>%1：内容多于用户名和密码</translation>
    </message>
    <message>
        <source>%1: the first line must hold the user name</source>
        <translation>%1：第一行须为用户名</translation>
    </message>
    <message>
        <source>%1: only two lines, the user name and the password</source>
        <translation>%1：只能有两行，用户名和密码</translation>
    </message>
    <message>
        <source>the MQTT client could not be made: %1</source>
        <translation>无法创建 MQTT 客户端：%1</translation>
    </message>
    <message>
        <source>the user name or password cannot be used</source>
        <translation>无法使用该用户名或密码</translation>
    </message>
    <message>
        <source>the status topic &quot;%1&quot; cannot be used</source>
        <translation>无法使用状态主题“%1”</translation>
    </message>
    <message>
        <source>TLS is not available in this MQTT library</source>
        <translation>此 MQTT 库不支持 TLS</translation>
    </message>
    <message>
        <source>TLS cannot be used: %1</source>
        <translation>无法使用 TLS：%1</translation>
    </message>
    <message>
        <source>connection lost</source>
        <translation>连接中断</translation>
    </message>
    <message>
        <source>the host name is not known</source>
        <translation>主机名无法解析</translation>
    </message>
    <message>
        <source>TLS failed: a certificate the system does not trust, or no TLS there</source>
        <translation>TLS 失败：证书不受系统信任，或对方不支持 TLS</translation>
    </message>
    <message>
        <source>no answer within the keep-alive time</source>
        <translation>在保活时间内无应答</translation>
    </message>
    <message>
        <source>refused: the broker does not speak MQTT 3.1.1</source>
        <translation>被拒绝：代理服务器不支持 MQTT 3.1.1</translation>
    </message>
    <message>
        <source>refused: the client id</source>
        <translation>被拒绝：客户端标识</translation>
    </message>
    <message>
        <source>refused: the broker is unavailable</source>
        <translation>被拒绝：代理服务器不可用</translation>
    </message>
    <message>
        <source>refused: bad user name or password</source>
        <translation>被拒绝：用户名或密码错误</translation>
    </message>
    <message>
        <source>refused: not authorised</source>
        <translation>被拒绝：未授权</translation>
    </message>
    <message>
        <source>refused (code %1)</source>
        <translation>被拒绝（代码 %1）</translation>
    </message>
    <message>
        <source>the MQTT library cannot be loaded: %1</source>
        <translation>无法加载 MQTT 库：%1</translation>
    </message>
</context>
</TS>
